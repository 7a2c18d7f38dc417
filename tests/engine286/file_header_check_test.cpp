// The header check that runs on a file's bytes without opening it: a table of
// damaged, foreign and cut-short images of a real database file, each with the
// problem it must be reported as. (Open's own refusals: new_file_test.cpp.)

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine_test_util.h"
#include "engine286/file_header_check.h"
#include "engine286/tarvo_database.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

using Image = std::vector<uint8_t>;

dbHeader& headerOf(Image& image) { return *reinterpret_cast<dbHeader*>(image.data()); }

dbHeaderProblem check(const Image& image) { return checkDatabaseHeader(image.data(), image.size(), image.size()); }

TEST(FileHeaderCheck, TellsOurWholeFilesFromEverythingElse) {
  TempDir dir;
  Image dirty;  // copied while open, as a backup copies it
  {
    tarvoDatabase db;
    ASSERT_TRUE(db.open("VarnelNet"));
    dirty = readWholeFile(kDbFile);
    db.close();
  }
  const Image clean = readWholeFile(kDbFile);
  ASSERT_EQ(headerOf(const_cast<Image&>(clean)).dirtyFlag, 0u);
  ASSERT_EQ(headerOf(dirty).dirtyFlag, 1u);

  struct Case {
    const char* name;
    const Image& from;
    std::function<void(Image&)> change;
    dbHeaderProblem expected;
  };
  const std::vector<Case> cases = {
      {"clean file", clean, [](Image&) {}, dbHeaderProblem::none},
      {"copy of an open file", dirty, [](Image&) {}, dbHeaderProblem::none},
      {"the text hello", clean, [](Image& i) { i.assign({'h', 'e', 'l', 'l', 'o'}); }, dbHeaderProblem::tooSmall},
      {"less than a page", clean, [](Image& i) { i.resize(dbPageSize - 1); }, dbHeaderProblem::tooSmall},
      {"zeros", clean, [](Image& i) { std::fill(i.begin(), i.end(), 0); }, dbHeaderProblem::wrongFormat},
      {"another format", clean, [](Image& i) { headerOf(i).formatMinor = 87; }, dbHeaderProblem::wrongFormat},
      {"creation unfinished", clean, [](Image& i) { headerOf(i).initializedFlag = 0; }, dbHeaderProblem::notInitialized},
      {"root number 2", clean, [](Image& i) { headerOf(i).committedRoot = 2; }, dbHeaderProblem::invalidRoot},
      {"committed index past the end", dirty,
       [](Image& i) { headerOf(i).root[0].indexOffset = uint32_t(i.size()); }, dbHeaderProblem::invalidRoot},
      {"clean file, other root broken", clean,
       [](Image& i) { headerOf(i).root[1].usedOids = 0; }, dbHeaderProblem::invalidRoot},
      // Open recovers from the committed root alone, so a dirty file may.
      {"dirty file, other root broken", dirty,
       [](Image& i) { headerOf(i).root[1].usedOids = 0; }, dbHeaderProblem::none},
      {"cut short", dirty, [](Image& i) { i.resize(i.size() - 4 * dbPageSize); }, dbHeaderProblem::sizeMismatch},
      {"cut short, clean", clean, [](Image& i) { i.resize(i.size() / 2 + 8); }, dbHeaderProblem::sizeMismatch},
      {"padded", clean, [](Image& i) { i.resize(i.size() + dbPageSize); }, dbHeaderProblem::sizeMismatch},
  };
  for (const Case& c : cases) {
    Image image = c.from;
    c.change(image);
    EXPECT_EQ(check(image), c.expected) << c.name;
  }
  // Only the first bytes are read; the size is what the caller says.
  EXPECT_EQ(checkDatabaseHeader(clean.data(), sizeof(dbHeader), clean.size()), dbHeaderProblem::none);
  EXPECT_EQ(checkDatabaseHeader(clean.data(), sizeof(dbHeader) - 1, clean.size()), dbHeaderProblem::tooSmall);
  EXPECT_EQ(checkDatabaseHeader(clean.data(), clean.size(), dbMaxFileSize + 1), dbHeaderProblem::tooLarge);
}

}  // namespace
}  // namespace varnel::test
