#pragma once
// How a benchmark gives up: the failure's text on the standard error stream
// and exit status 1.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

[[noreturn]] inline void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::exit(1);
}

}  // namespace bench
