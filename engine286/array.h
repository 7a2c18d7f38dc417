#pragma once
// Counted arrays of record fields. An array either owns its elements or refers
// to elements somewhere else, most often the stored elements of a fetched
// record inside the mapped file (allocated == 0). A referring array gets its
// own copy before its first change, so nothing ever writes through it into the
// database.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "engine286/exception.h"

// The untyped view the engine packs and unpacks through. Elements are
// trivially copyable, so the owned area is raw storage that any typed view can
// free.
class dbAnyArray {
 public:
  dbAnyArray() = default;
  dbAnyArray(const dbAnyArray&) = delete;
  dbAnyArray& operator=(const dbAnyArray&) = delete;
  ~dbAnyArray() { release(); }

  int32_t length() const { return len; }
  const void* base() const { return items; }
  int32_t getAllocated() const { return allocated; }
  bool isOwner() const { return allocated != 0; }

  // Refers to count elements that live elsewhere (a fetched record's stored
  // elements); frees an owned area first.
  void refer(const void* elements, int32_t count) {
    release();
    len = count;
    items = const_cast<void*>(elements);
  }

 protected:
  void release() {
    if (allocated != 0) ::operator delete(items);
    items = nullptr;
    allocated = 0;
    len = 0;
  }
  void take(dbAnyArray& other) {
    len = other.len;
    items = other.items;
    allocated = other.allocated;
    other.len = 0;
    other.items = nullptr;
    other.allocated = 0;
  }

  int32_t len = 0;        // number of elements
  void* items = nullptr;  // the elements; owned only when allocated != 0
  int32_t allocated = 0;  // capacity of the owned area; 0 = owns nothing
};

// T must be trivially copyable (ids, numbers, bytes, dates): elements move
// between the application and the file as bytes. Copying an array copies its
// elements into an owned area, so an area never has two owners.
template <class T>
class dbArray : public dbAnyArray {
  static_assert(std::is_trivially_copyable_v<T>, "stored array elements are copied as bytes");

 public:
  dbArray() = default;
  dbArray(const T* elements, int32_t count) { copyFrom(elements, count); }
  dbArray(const dbArray& other) : dbAnyArray() { copyFrom(other.data(), other.len); }
  dbArray(dbArray&& other) noexcept { take(other); }
  dbArray& operator=(const dbArray& other) {
    if (this != &other) {
      dbArray copy(other);  // other may refer into our own area: copy first
      release();
      take(copy);
    }
    return *this;
  }
  dbArray& operator=(dbArray&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }

  const T* data() const { return static_cast<const T*>(items); }

  // Checked element access: an index outside 0..length-1 raises code 0.
  const T& operator[](int32_t index) const {
    dbCheck(uint32_t(index) < uint32_t(len));
    return data()[index];
  }
  const T& get(int32_t index) const { return (*this)[index]; }
  // Changing an element first gives a referring array its own copy.
  void putAt(int32_t index, const T& value) {
    dbCheck(uint32_t(index) < uint32_t(len));
    makeOwned();
    static_cast<T*>(items)[index] = value;
  }

  void append(const T& value) { insert(value, len); }

  // An index beyond the end is a programming error and stops the program.
  void insert(const T& value, int32_t index) {
    if (index < 0 || index > len) {
      std::fputs("engine286/array: assertion failed: index <= len\n", stderr);
      std::abort();
    }
    if (len < allocated) {
      T* elements = static_cast<T*>(items);
      std::memmove(static_cast<void*>(elements + index + 1), elements + index, size_t(len - index) * sizeof(T));
      elements[index] = value;
      len += 1;
      return;
    }
    int32_t capacity = len == 0 ? 8 : len * 2;
    T* grown = newArea(capacity);
    const T* old = data();
    if (index > 0) std::memcpy(static_cast<void*>(grown), old, size_t(index) * sizeof(T));
    grown[index] = value;
    if (len > index) std::memcpy(static_cast<void*>(grown + index + 1), old + index, size_t(len - index) * sizeof(T));
    int32_t count = len + 1;
    release();
    items = grown;
    allocated = capacity;
    len = count;
  }

  // The fetch-time setter: with elements given (or count 0) the array refers to
  // them without owning them; otherwise it owns count default elements.
  void assign(const T* elements, int32_t count) {
    if (elements != nullptr || count == 0) {
      refer(elements, count);
    } else {
      release();
      items = newArea(count);
      allocated = count;
      len = count;
    }
  }

  // Byte arrays (the exception log's buffer) may ask for a copy instead.
  void assign(const T* elements, int32_t count, bool copy) {
    if (copy && count != 0) {
      dbArray owned(elements, count);
      release();
      take(owned);
    } else {
      assign(elements, count);
    }
  }

  // The setter that unpack calls for a field of this type.
  static void arraySetter(dbAnyArray* array, const void* elements, int32_t count) {
    static_cast<dbArray*>(array)->assign(static_cast<const T*>(elements), count);
  }

 private:
  static T* newArea(int32_t count) {
    T* area = static_cast<T*>(::operator new(size_t(count) * sizeof(T)));
    std::uninitialized_value_construct_n(area, size_t(count));
    return area;
  }
  void copyFrom(const T* elements, int32_t count) {
    if (count > 0) {
      T* owned = newArea(count);
      std::memcpy(static_cast<void*>(owned), elements, size_t(count) * sizeof(T));
      items = owned;
      allocated = count;
      len = count;
    }
  }
  void makeOwned() {
    if (allocated == 0 && len > 0) {
      dbArray owned(data(), len);
      release();
      take(owned);
    }
  }
};
