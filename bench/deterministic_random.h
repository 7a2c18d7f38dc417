#pragma once
// A small deterministic generator (xorshift), so that every run of a
// benchmark fills the same chain.

#include <cstdint>

namespace bench {

struct Random {
  uint64_t state = 88172645463325252ull;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state);
  }
  int below(int n) { return int(next() % uint32_t(n)); }
};

}  // namespace bench
