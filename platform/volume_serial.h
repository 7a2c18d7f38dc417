#pragma once
// The volume serial number of the file system a directory lies on, as the
// client sends it at login to bind an employee to one PC. On Linux it is the
// low 32 bits of statvfs().f_fsid, read as a signed 32-bit value.
//
// The number only deters: the client computes it and the server cannot check
// where it came from.

#include <cstdint>
#include <optional>
#include <string>

namespace varnel {

// The signed serial of the directory's file system; none when the directory
// cannot be examined.
std::optional<int32_t> volumeSerial(const std::string& directory);

// The serial as sent and shown: its absolute value, with -2,147,483,648 kept
// as it is (it has no positive counterpart in 32 bits).
int32_t absoluteSerial(int32_t serial);

// The low 32 bits of a file system id as a signed value.
int32_t serialFromFsid(unsigned long fsid);

}  // namespace varnel
