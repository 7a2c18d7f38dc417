/*
 * Reads a directory's file-system id through statvfs and reduces it to a signed 32-bit serial.
 */
#include "platform/volume_serial.h"

#include <sys/statvfs.h>

#include <climits>

namespace varnel {

int32_t serialFromFsid(unsigned long fsid) {
  // The mask keeps the low 32 bits, which are then read as signed: 0xFFFFFFFE becomes -2.
  return static_cast<int32_t>(static_cast<uint32_t>(fsid & 0xFFFFFFFFul));
}

std::optional<int32_t> volumeSerial(const std::string& directory) {
  struct statvfs info;
  if (::statvfs(directory.c_str(), &info) != 0) return std::nullopt;
  return serialFromFsid(info.f_fsid);
}

int32_t absoluteSerial(int32_t serial) {
  // INT32_MIN is returned unchanged because negating it would overflow.
  if (serial == INT32_MIN) return serial;
  return serial < 0 ? -serial : serial;
}

}  // namespace varnel
