#pragma once
// Small helpers shared by the storage-core tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db_checker.h"
#include "engine286/database.h"

namespace varnel::test {

inline constexpr const char* kDbFile = "VarnelNet.tvo";

// Fails the test with the checker's findings when the file is inconsistent.
#define EXPECT_DATABASE_CONSISTENT(path, ...)                                            \
  do {                                                                                  \
    auto problems_ = ::varnel::test::checkDatabaseFile(path, ##__VA_ARGS__);            \
    EXPECT_TRUE(problems_.empty()) << ::varnel::test::describeProblems(problems_);      \
  } while (0)

// A record whose body is a recognisable pattern of the seed: the first word
// after the header is the seed, the rest bytes derived from it.
inline oid_t insertPatternRecord(dbDatabase& db, uint32_t bodySize, uint32_t seed) {
  oid_t oid = db.allocateRow(sizeof(dbRecord) + bodySize);
  char* body = db.getObject(oid) + sizeof(dbRecord);
  for (uint32_t i = 0; i < bodySize; i++) body[i] = char((seed * 31 + i) & 0xFF);
  if (bodySize >= 4) std::memcpy(body, &seed, 4);
  return oid;
}

// True when the record holds the pattern of the seed.
inline bool hasPattern(dbDatabase& db, oid_t oid, uint32_t bodySize, uint32_t seed) {
  if (!db.isLiveRecord(oid)) return false;
  const dbRecord* row = db.getRow(oid);
  if (row->size != sizeof(dbRecord) + bodySize) return false;
  const char* body = reinterpret_cast<const char*>(row) + sizeof(dbRecord);
  uint32_t stored = 0;
  if (bodySize >= 4) std::memcpy(&stored, body, 4);
  if (bodySize >= 4 && stored != seed) return false;
  for (uint32_t i = 4; i < bodySize; i++) {
    if (body[i] != char((seed * 31 + i) & 0xFF)) return false;
  }
  return true;
}

inline dbHeader readHeader(const std::string& path) {
  dbHeader h{};
  std::vector<uint8_t> image = readWholeFile(path);
  if (image.size() >= sizeof h) std::memcpy(&h, image.data(), sizeof h);
  return h;
}

}  // namespace varnel::test
