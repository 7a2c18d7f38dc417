#pragma once
// Index objects in plain memory, so index algorithms can be tested without a
// database file. Records are kind-0 objects with the usual 12-byte header.

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine286/exception.h"
#include "engine286/object_space.h"

namespace varnel::test {

class MemorySpace : public dbObjectSpace {
 public:
  const char* getObject(oid_t oid) override { return at(oid).bytes.get(); }
  char* putObject(oid_t oid) override {
    puts += 1;
    return at(oid).bytes.get();
  }
  oid_t newObject(dbObjectKind kind) override { return make(kind, dbInternalObjectSize[kind]); }
  void releaseObject(oid_t oid) override {
    dbCheck(objects.count(oid) == 1);
    objects.erase(oid);
  }
  oid_t newPageArray(uint32_t pages) override {
    oid_t first = nextOid;
    for (uint32_t i = 0; i < pages; ++i) {
      oid_t oid = make(dbPageObject, dbPageSize);
      std::memset(objects[oid].bytes.get(), 0, dbPageSize);
    }
    return first;
  }
  const char* getRecord(oid_t oid, size_t* size) override {
    Object& o = at(oid);
    dbCheck(o.kind == dbRecordObject);
    *size = o.size;
    return o.bytes.get();
  }

  // A record of the given bytes placed after the 12-byte header.
  oid_t addRecord(const std::string& body) {
    oid_t oid = make(dbRecordObject, 12 + body.size());
    char* p = objects[oid].bytes.get();
    uint32_t size = uint32_t(12 + body.size());
    std::memset(p, 0, 12);
    std::memcpy(p, &size, 4);
    std::memcpy(p + 12, body.data(), body.size());
    return oid;
  }
  char* recordBytes(oid_t oid) { return at(oid).bytes.get(); }

  size_t count(dbObjectKind kind) const {
    size_t n = 0;
    for (auto& [oid, o] : objects) n += o.kind == kind;
    return n;
  }

  size_t puts = 0;  // putObject calls: tests see whether an index was touched

 private:
  struct Object {
    dbObjectKind kind;
    size_t size;
    std::unique_ptr<char[]> bytes;
  };
  Object& at(oid_t oid) {
    auto it = objects.find(oid);
    dbCheck(it != objects.end());
    return it->second;
  }
  oid_t make(dbObjectKind kind, size_t size) {
    oid_t oid = nextOid++;
    objects[oid] = Object{kind, size, std::make_unique<char[]>(size)};
    return oid;
  }
  std::map<oid_t, Object> objects;
  oid_t nextOid = 8194;
};

}  // namespace varnel::test
