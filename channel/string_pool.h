#pragma once
// tarvoBuffer: a pool that copies short-lived texts (an edit's text, a
// generated id) into chained blocks and hands out pointers that stay valid
// until reset() or destruction, so a record can point at them while it is
// stored or sent. Not thread-safe: one owner at a time (the server's pool is
// used only under the exclusive database lock).

#include <memory>

struct TarvoBlock {
  std::unique_ptr<char[]> data;
  int size = 0;                      // bytes in data
  std::unique_ptr<TarvoBlock> next;  // the following block, or null
};

class tarvoBuffer {
 public:
  static constexpr int kFirstBlockSize = 512;

  tarvoBuffer();
  tarvoBuffer(const tarvoBuffer&) = delete;
  tarvoBuffer& operator=(const tarvoBuffer&) = delete;

  // A stable copy of the text. Null or empty gives one shared empty text that
  // is not stored in the pool.
  const char* put(const char* text);
  // Rewinds to the first block; every text handed out before is invalid.
  void reset();

 private:
  int used = 0;                      // bytes filled in current
  std::unique_ptr<TarvoBlock> first; // never null; blocks are only ever added
  TarvoBlock* current;               // the block that receives the next text
};
