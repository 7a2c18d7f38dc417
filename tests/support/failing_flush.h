#pragma once
// The environment that makes a server program started by a test fail its
// next flush to disk on cue (support/failing_fdatasync.c, built as
// VARNEL_FAILING_FDATASYNC): create the cue file, and the program's next
// fdatasync fails with EIO.

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace varnel::test {

// The test's own environment with the preloaded library and the cue added.
inline std::vector<std::string> environmentFailingFlushOn(const std::string& cueFile) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("VARNEL_FAIL_NEXT_FDATASYNC=", 0) == 0) continue;
    // The sanitizer build: the library comes before its runtime, which it
    // does not need.
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = entry + ":verify_asan_link_order=0";
      continue;
    }
    env.push_back(entry);
  }
  env.push_back(asan);
  env.push_back(std::string("LD_PRELOAD=") + VARNEL_FAILING_FDATASYNC);
  env.push_back("VARNEL_FAIL_NEXT_FDATASYNC=" + cueFile);
  return env;
}

}  // namespace varnel::test
