#pragma once
// A figure per key that a report gathers over very many lines (a sum or a
// date per product, a sum per product and branch): one array with open
// addressing, so a line costs one probe and no allocation, where a map of
// nodes costs an allocation per key and a pointer chase per line.
//
// Keys are object ids or ids packed into 64 bits; 0 is no key (no record
// has object id 0).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace varnel::reports {

template <class Key, class Value>
class FigureTable {
 public:
  explicit FigureTable(size_t expected = 0) { grow(expected); }

  // The key's figure, made Value{} when the key is new. REQUIRES: key != 0.
  Value& operator[](Key key) {
    if (2 * (count + 1) > slots.size()) grow(count + 1);
    size_t at = place(key);
    if (slots[at].first == 0) {
      slots[at].first = key;
      count += 1;
    }
    return slots[at].second;
  }
  // The key's figure, or null.
  const Value* find(Key key) const {
    const auto& slot = slots[place(key)];
    return slot.first == key && key != 0 ? &slot.second : nullptr;
  }
  Value* find(Key key) {
    auto& slot = slots[place(key)];
    return slot.first == key && key != 0 ? &slot.second : nullptr;
  }
  size_t size() const { return count; }
  // Calls f(key, value) for every key, in no particular order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& slot : slots) {
      if (slot.first != 0) f(slot.first, slot.second);
    }
  }

 private:
  size_t place(Key key) const {
    size_t mask = slots.size() - 1;
    size_t at = size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift) & mask;
    while (slots[at].first != 0 && slots[at].first != key) at = (at + 1) & mask;
    return at;
  }
  // Room for at least `needed` keys at half load.
  void grow(size_t needed) {
    size_t size = 16;
    while (size < 2 * needed) size *= 2;
    if (size <= slots.size()) return;
    std::vector<std::pair<Key, Value>> old(size, std::pair<Key, Value>(0, Value{}));
    old.swap(slots);
    shift = 64;
    for (size_t s = size; s > 1; s >>= 1) shift -= 1;
    count = 0;
    for (const auto& slot : old) {
      if (slot.first != 0) (*this)[slot.first] = slot.second;
    }
  }

  std::vector<std::pair<Key, Value>> slots;
  size_t count = 0;
  unsigned shift = 60;  // 64 - log2(slots.size())
};

}  // namespace varnel::reports
