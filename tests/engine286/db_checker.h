#pragma once
// A consistency checker for database files, written from the file layout. It
// checks the committed view: header and roots, index entries and their kinds,
// the free oid list, the bitmap against the live objects (no overlap, no
// unmarked object, no leaked quanta) and every table's row chain.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

struct CheckOptions {
  // Between transactions the working root mirrors the committed one and both
  // index areas hold the same used entries. Not so in a file left by a crash.
  bool betweenTransactions = true;
};

// Problems found in a file image, one line each; empty when consistent.
std::vector<std::string> checkDatabaseImage(const std::vector<uint8_t>& image, CheckOptions options = {});
// The same over the file's bytes on disk (the page cache, so a mapping's
// writes are seen).
std::vector<std::string> checkDatabaseFile(const std::string& path, CheckOptions options = {});
// All problems joined with newlines, for test failure messages.
std::string describeProblems(const std::vector<std::string>& problems);

std::vector<uint8_t> readWholeFile(const std::string& path);

}  // namespace varnel::test
