#pragma once
// Whether a directory lies on a file system of this machine. The database file
// is mapped and locked, which a network file system does not do reliably.

#include <string>

namespace varnel {

// False for network and removable-media file systems (NFS, SMB/CIFS, 9P, AFS,
// Coda, NCP, FUSE, ISO 9660) and for a path that cannot be examined.
bool isLocalFilesystem(const std::string& path);

// The same decision for a statfs f_type value.
bool isLocalFilesystemType(long long fsType);

}  // namespace varnel
