#include "platform/local_filesystem.h"

#include <sys/vfs.h>

namespace varnel {

bool isLocalFilesystemType(long long fsType) {
  switch (static_cast<unsigned long long>(fsType) & 0xFFFFFFFFull) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x9660:      // ISO 9660
    case 0x47504653:  // GPFS
    case 0x013111A8:  // IBRIX
    case 0x00C36400:  // Ceph
      return false;
    default:
      return true;
  }
}

bool isLocalFilesystem(const std::string& path) {
  struct statfs st;
  if (::statfs(path.c_str(), &st) != 0) return false;
  return isLocalFilesystemType(static_cast<long long>(st.f_type));
}

}  // namespace varnel
