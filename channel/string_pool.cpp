#include "channel/string_pool.h"

#include <algorithm>
#include <cstring>

namespace {
std::unique_ptr<TarvoBlock> newBlock(int size) {
  auto block = std::make_unique<TarvoBlock>();
  block->data = std::make_unique<char[]>(size);
  block->size = size;
  return block;
}
}  // namespace

tarvoBuffer::tarvoBuffer() : first(newBlock(kFirstBlockSize)), current(first.get()) {}

const char* tarvoBuffer::put(const char* text) {
  static const char empty[1] = {'\0'};
  if (text == nullptr || *text == '\0') return empty;
  const int n = static_cast<int>(std::strlen(text));
  // A text is never split: what does not fit leaves the rest of a block unused.
  while (used + n + 1 >= current->size) {
    // New blocks hold at least one whole text; the usual size keeps short
    // texts from costing one allocation each.
    if (!current->next) current->next = newBlock(std::max(n + 2, kFirstBlockSize));
    current = current->next.get();
    used = 0;
  }
  char* copy = current->data.get() + used;
  std::memcpy(copy, text, n + 1);
  used += n + 1;
  return copy;
}

void tarvoBuffer::reset() {
  current = first.get();
  used = 0;
}
