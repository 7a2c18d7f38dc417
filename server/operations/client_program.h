#pragma once
// The client program the server hands out (request 0): the file "VarnelClient"
// in the database's directory, or "VarnelClient.exe" when that is the one
// present, compressed with TZlib at level 6. The compressed bytes are kept
// and reused while the file's size and modification time stay the same, so a
// burst of downloads compresses once.
//
// Compressing a large program takes seconds, so it is done on a thread of
// the cache's own, never under a caller's lock: readyFor() starts it and
// says whether a download can be answered at once, so that the listener
// holds a download back, on no worker, until it can. load() waits for a
// preparation under way rather than compressing twice. The destructor waits
// for a preparation under way. Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

  ClientProgramCache() = default;
  ~ClientProgramCache();
  ClientProgramCache(const ClientProgramCache&) = delete;
  ClientProgramCache& operator=(const ClientProgramCache&) = delete;

  // The program in the directory, compressed; waits while it is prepared.
  Program load(const std::string& directory);
  // Whether load() answers at once: the program is prepared as the file
  // stands now, or there is nothing to prepare (no file, or its last
  // preparation failed: load() then tries again itself). Otherwise starts
  // preparing it, if that is not under way, and is false.
  bool readyFor(const std::string& directory);

 private:
  // Which file, as it stands: a change of size or time calls for a fresh
  // compression.
  struct Version {
    std::string path;
    int64_t size = -1;
    int64_t modified = 0;  // nanoseconds since 1970
    bool operator==(const Version&) const = default;
  };
  static std::optional<Version> versionIn(const std::string& directory);
  // Starts compressing the version on the preparing thread; false when no
  // thread can be started. REQUIRES: guard held, nothing under way.
  bool startPreparing(const Version& version);
  // The preparing thread's body.
  void prepare(Version version);

  std::mutex guard;                  // guards everything below
  std::condition_variable finished;  // a preparation has ended
  std::shared_ptr<const std::vector<char>> cached;  // of cachedVersion; null before the first
  Version cachedVersion;
  bool preparing = false;            // a preparation of preparingVersion is under way
  Version preparingVersion;
  std::optional<Version> failedVersion;  // the last preparation's, when it failed
  std::thread preparer;              // joinable once started; idle when !preparing
};

}  // namespace varnel
