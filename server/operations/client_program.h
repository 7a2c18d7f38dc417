#pragma once
// The client program the server hands out (request 0): the file "VarnelClient"
// in the database's directory, or "VarnelClient.exe" when that is the one
// present, compressed with TZlib at level 6. The compressed bytes are kept
// and reused while the file's size and modification time stay the same, so a
// burst of downloads compresses once. Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

class ClientProgramCache {
 public:
  static constexpr const char* kProgramName = "VarnelClient";
  static constexpr const char* kWindowsProgramName = "VarnelClient.exe";
  static constexpr const char* kWireName = "VarnelClient.exe";  // the name sent

  struct Program {
    bool found = false;  // a readable program file exists
    std::shared_ptr<const std::vector<char>> compressed;  // empty for an empty file
  };

  // The program in the directory, compressed.
  Program load(const std::string& directory);

 private:
  std::mutex guard;                // guards everything below
  std::string cachedPath;
  int64_t cachedSize = -1;
  int64_t cachedModified = 0;      // nanoseconds since 1970
  std::shared_ptr<const std::vector<char>> cached;
};

}  // namespace varnel
