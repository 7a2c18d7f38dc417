// The layout of a new database file, and opening and closing it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "engine_test_util.h"
#include "engine286/tarvo_database.h"
#include "platform/local_filesystem.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

// Reads a 32-bit word in host byte order. Copying with memcpy avoids an unaligned read at
// arbitrary offsets.
uint32_t wordAt(const std::vector<uint8_t>& image, size_t offset) {
  uint32_t v;
  std::memcpy(&v, image.data() + offset, 4);
  return v;
}

// Reads up to the first NUL at the offset, so the image must hold a terminator there.
std::string stringAt(const std::vector<uint8_t>& image, size_t offset) {
  return std::string(reinterpret_cast<const char*>(image.data() + offset));
}

TEST(NewFile, IsLaidOutByteForByte) {
  TempDir dir;
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_EQ(db.getUserCount(), 1);
  // The file is read while the database is still open, which is why the dirty flag below is 1.
  std::vector<uint8_t> image = readWholeFile(kDbFile);
  ASSERT_EQ(image.size(), 1048576u);

  // Header.
  EXPECT_EQ(wordAt(image, 0), 1048576u);  // fileSize
  EXPECT_EQ(wordAt(image, 4), 0u);        // committedRoot
  EXPECT_EQ(wordAt(image, 8), 1u);        // dirtyFlag
  EXPECT_EQ(wordAt(image, 12), 1u);       // initializedFlag
  EXPECT_EQ(wordAt(image, 64), 2u);       // formatMajor
  EXPECT_EQ(wordAt(image, 68), 86u);      // formatMinor
  // Roots: indexOffset, nextIndexOffset, capacities, usedOids, freeOidList.
  const uint32_t root0[] = {4096, 266240, 65536, 65536, 8194, 0};
  const uint32_t root1[] = {266240, 4096, 65536, 65536, 8194, 0};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(wordAt(image, 16 + 4 * i), root0[i]) << "root 0 word " << i;
    EXPECT_EQ(wordAt(image, 40 + 4 * i), root1[i]) << "root 1 word " << i;
  }
  // Both index areas: the same entries.
  for (size_t area : {size_t(4096), size_t(266240)}) {
    EXPECT_EQ(wordAt(image, area + 0 * 4), 0x80000000u);
    // Oid 1 holds the metatable row's offset, 536576. Oids 2 and 3 hold one above 528384 and
    // 532480, the starts of the two 4 KB bitmap pages.
    EXPECT_EQ(wordAt(image, area + 1 * 4), 536576u);
    EXPECT_EQ(wordAt(image, area + 2 * 4), 528385u);
    EXPECT_EQ(wordAt(image, area + 3 * 4), 532481u);
    // Oids 4 through 8193 carry the same entry as oid 0. Oids from usedOids (8194) onward stay
    // zero.
    for (oid_t oid = 4; oid < 8194; oid++) ASSERT_EQ(wordAt(image, area + oid * 4), 0x80000000u) << oid;
    for (oid_t oid = 8194; oid < 65536; oid++) ASSERT_EQ(wordAt(image, area + oid * 4), 0u) << oid;
  }
  // Bitmap: 4192 bytes set, then the metatable row's 62 quanta, then nothing.
  for (size_t i = 0; i < 4192; i++) ASSERT_EQ(image[528384 + i], 0xFF) << i;
  // The 985-byte row needs 62 quanta (985 / 16 rounded up). That is 7 full bytes (56 bits) plus 6
  // low bits, hence 0x3F.
  for (size_t i = 4192; i < 4199; i++) EXPECT_EQ(image[528384 + i], 0xFF) << i;
  EXPECT_EQ(image[528384 + 4199], 0x3F);
  for (size_t i = 4200; i < 8192; i++) ASSERT_EQ(image[528384 + i], 0) << i;

  // The metatable row.
  size_t row = 536576;
  EXPECT_EQ(wordAt(image, row + 0), 985u);  // size
  EXPECT_EQ(wordAt(image, row + 4), 0u);    // next
  EXPECT_EQ(wordAt(image, row + 8), 0u);    // prev
  EXPECT_EQ(wordAt(image, row + 12), 10u);  // name count
  // The table name's offset is counted from the row's start, so "Metatable" (count 10 with its
  // NUL) lies at row + 752.
  EXPECT_EQ(wordAt(image, row + 16), 752u);
  EXPECT_EQ(stringAt(image, row + 752), "Metatable");
  EXPECT_EQ(wordAt(image, row + 20), 16u);  // fields
  // The field descriptors start at row + 48, right after the fixed part. Sixteen 44-byte
  // descriptors end at row + 752, where the name begins.
  EXPECT_EQ(wordAt(image, row + 24), 48u);
  EXPECT_EQ(wordAt(image, row + 28), 48u);  // fixedSize
  EXPECT_EQ(wordAt(image, row + 32), 0u);   // nRows
  EXPECT_EQ(wordAt(image, row + 36), 5u);   // nColumns
  EXPECT_EQ(wordAt(image, row + 40), 0u);   // firstRow
  EXPECT_EQ(wordAt(image, row + 44), 0u);   // lastRow
  struct Field {
    const char* name;
    uint32_t type, size, offset;
  };
  const Field fields[] = {
      {"name", 7, 8, 12},          {"fields", 9, 8, 20},           {"fields[]", 19, 44, 0},
      {"fields[].name", 7, 8, 0},  {"fields[].tableName", 7, 8, 8}, {"fields[].inverse", 7, 8, 16},
      {"fields[].type", 3, 4, 24}, {"fields[].offset", 3, 4, 28},  {"fields[].size", 3, 4, 32},
      {"fields[].hashTable", 8, 4, 36}, {"fields[].tTree", 8, 4, 40}, {"fixedSize", 3, 4, 28},
      {"nRows", 3, 4, 32},         {"nColumns", 3, 4, 36},         {"firstRow", 8, 4, 40},
      {"lastRow", 8, 4, 44},
  };
  // The field strings are packed right after "Metatable": 752 + 10 = 762.
  size_t expectedString = row + 762;
  for (int i = 0; i < 16; i++) {
    // Each field's string offsets are counted from its own descriptor f, not from the row.
    size_t f = row + 48 + 44 * i;
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(wordAt(image, f + 0), std::strlen(fields[i].name) + 1);
    EXPECT_EQ(f + wordAt(image, f + 4), expectedString);
    EXPECT_EQ(stringAt(image, f + wordAt(image, f + 4)), fields[i].name);
    expectedString += std::strlen(fields[i].name) + 1;
    // An empty string is stored as count 1, a single NUL byte, and still takes its own byte in the
    // string area.
    EXPECT_EQ(wordAt(image, f + 8), 1u);  // empty tableName
    EXPECT_EQ(f + wordAt(image, f + 12), expectedString);
    EXPECT_EQ(image[expectedString], 0);
    expectedString += 1;
    EXPECT_EQ(wordAt(image, f + 16), 1u);  // empty inverse
    EXPECT_EQ(f + wordAt(image, f + 20), expectedString);
    expectedString += 1;
    EXPECT_EQ(wordAt(image, f + 24), fields[i].type);
    EXPECT_EQ(wordAt(image, f + 28), fields[i].offset);
    EXPECT_EQ(wordAt(image, f + 32), fields[i].size);
    EXPECT_EQ(wordAt(image, f + 36), 0u);
    EXPECT_EQ(wordAt(image, f + 40), 0u);
  }
  // Each field adds its name with its NUL plus two bytes for the empty strings. Together they must
  // end exactly at the row size of 985.
  EXPECT_EQ(expectedString, row + 985);
  // Nothing follows the row: the rest of the 1 MiB file is zero.
  for (size_t i = row + 985; i < image.size(); i++) ASSERT_EQ(image[i], 0) << i;
  EXPECT_DATABASE_CONSISTENT(kDbFile);

  db.close();
  // A clean close clears the dirty flag that was set while the database was open.
  EXPECT_EQ(readHeader(kDbFile).dirtyFlag, 0u);
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST(NewFile, IsCreatedOwnerOnly) {
  TempDir dir;
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  struct stat st;
  ASSERT_EQ(::stat(kDbFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  db.close();
}

TEST(OpenClose, ReopensACleanFileAndKeepsRootPath) {
  TempDir dir;
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_EQ(db.rootPath(), dir.path());
  EXPECT_EQ(db.dbName(), "VarnelNet");
  db.close();
  EXPECT_FALSE(db.isOpen());
  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.getUserCount(), 1);
  db.close();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

// Files that cannot be opened: each gives false and its text, and the file is
// left as it was.
struct BadFileCase {
  const char* name;
  // Changes the image of a freshly closed file before it is written back in place of the file.
  void (*damage)(std::vector<uint8_t>& image);
  const char* text;
  dbDatabase::dbOpenFailure failure;  // as the caller is told it
};

void setWord(std::vector<uint8_t>& image, size_t offset, uint32_t value) { std::memcpy(&image[offset], &value, 4); }

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

// Each case starts from a valid closed file, damages its bytes, and opens it again. The test then
// checks the printed text with its newline, the reported failure kind, and that the file is
// byte-for-byte unchanged.
TEST_P(BadFile, IsRefusedWithItsText) {
  TempDir dir;
  {
    tarvoDatabase db;
    ASSERT_TRUE(db.open("VarnelNet"));
    db.close();
  }
  std::vector<uint8_t> image = readWholeFile(kDbFile);
  GetParam().damage(image);
  {
    // trunc makes the shortened images really shrink the file on disk.
    std::ofstream out(kDbFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }
  tarvoDatabase db;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open("VarnelNet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(GetParam().text) + "\n");
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.getOpenFailure(), GetParam().failure);
  // A refused open must neither repair nor rewrite the file.
  EXPECT_EQ(readWholeFile(kDbFile), image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFile,
    ::testing::Values(
        BadFileCase{"CleanSizeDiffers", [](std::vector<uint8_t>& im) { im.resize(im.size() + 4096); },
                    "Database file was corrupted: file size in header differs from actual file size",
                    dbDatabase::dbFileSizeWrong},
        BadFileCase{"CutShort", [](std::vector<uint8_t>& im) { im.resize(im.size() / 3); },
                    "Database file was corrupted: file size in header differs from actual file size",
                    dbDatabase::dbFileSizeWrong},
        BadFileCase{"CutToLessThanAPage", [](std::vector<uint8_t>& im) { im.resize(100); },
                    "Database file was corrupted: file size in header differs from actual file size",
                    dbDatabase::dbFileSizeWrong},
        // Emptied: whatever it held is gone, and laying it out afresh would
        // hide that.
        BadFileCase{"Empty", [](std::vector<uint8_t>& im) { im.clear(); }, "Database file is empty",
                    dbDatabase::dbFileEmpty},
        BadFileCase{"RootAboveOne", [](std::vector<uint8_t>& im) { setWord(im, 4, 2); },
                    "Database file was corrupted: invalid root index", dbDatabase::dbFileCorrupted},
        BadFileCase{"IndexBeyondFile", [](std::vector<uint8_t>& im) { setWord(im, 16, 0x7FFF0000); },
                    "Database file was corrupted: invalid root index", dbDatabase::dbFileCorrupted},
        BadFileCase{"UninitializedWithData",
                    [](std::vector<uint8_t>& im) {
                      setWord(im, 12, 0);
                      // The size now differs from the header as well, yet the expected text is the
                      // not-initialized one.
                      im.resize(im.size() * 2);
                    },
                    "Database file was corrupted: file is not initialized", dbDatabase::dbFileCorrupted}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenClose, ReadOnlyAccessRefusesDirtyAndUninitializedFiles) {
  TempDir dir;
  {
    tarvoDatabase db;
    // Leaving scope without close keeps the dirty flag at 1, which the read-only open then
    // refuses. "Empty" names a file that does not exist yet.
    ASSERT_TRUE(db.open("VarnelNet"));  // stays dirty: destroyed without close
  }
  tarvoDatabase reader(dbDatabase::dbReadOnly);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open("VarnelNet"));
  EXPECT_FALSE(reader.open("Empty"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can not open dirty file in read only moode\nCan not open uninitialized file in read only mode\n");
}

TEST(OpenClose, TouchFileSetsTheModificationTimeToNow) {
  TempDir dir;
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // The modification time is set back to 1,000,000,000 seconds, so touchFile must move it forward.
  ASSERT_EQ(::utimensat(AT_FDCWD, kDbFile, old, 0), 0);
  db.touchFile();
  struct stat st;
  ASSERT_EQ(::stat(kDbFile, &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
  db.close();
}

// A new file that cannot be laid out (no room on the disk) is not left
// behind, where the next start would take it for an emptied database.
TEST(OpenClose, ANewFileThatCannotBeLaidOutIsRemoved) {
  TempDir dir;
  // Every space allocation now fails with ENOSPC. The hook is reset right after the failed open so
  // the second open gets real allocation.
  MappedFile::spaceAllocatorHook = [](int, off_t, off_t) { return ENOSPC; };
  tarvoDatabase db;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open("VarnelNet"));
  MappedFile::spaceAllocatorHook = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create database file\n");
  EXPECT_EQ(db.getOpenFailure(), dbDatabase::dbFileUnavailable);
  EXPECT_EQ(db.getOpenFailureCode(), ENOSPC);
  // No file is left behind after the failed creation.
  EXPECT_NE(::access(kDbFile, F_OK), 0);
  ASSERT_TRUE(db.open("VarnelNet")) << "with room again, a first run";
  EXPECT_EQ(db.getOpenFailure(), dbDatabase::dbOpened);
  db.close();
}

// A file with the new-file size and the initialized flag at 0 is taken as an interrupted creation
// and laid out afresh. Unlike UninitializedWithData, which has twice that size, it is accepted.
TEST(OpenClose, InterruptedCreationIsLaidOutAgain) {
  TempDir dir;
  {
    std::vector<uint8_t> image(1048576, 0);
    image[100] = 7;  // leftovers of the cut creation
    std::ofstream out(kDbFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  // Being laid out again wipes the leftover byte.
  EXPECT_EQ(readWholeFile(kDbFile)[100], 0);
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  db.close();
}

TEST(OpenClose, NetworkFileSystemIsRefusedSilently) {
  TempDir dir;
  tarvoDatabase db;
  // When the check reports the directory's filesystem as not suitable, open fails without a
  // message and without creating the file.
  db.setFileSystemCheck([](const std::string&) { return false; });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open("VarnelNet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(::access(kDbFile, F_OK), 0);
  EXPECT_FALSE(db.isOpen());
}

TEST(OpenClose, UnreachableDirectoryIsRefusedSilently) {
  TempDir dir;
  ASSERT_EQ(::mkdir("gone", 0700), 0);
  ASSERT_EQ(::chdir("gone"), 0);
  // The working directory is removed while the process stands in it, so it can no longer be
  // reached.
  ASSERT_EQ(::rmdir((dir.path() + "/gone").c_str()), 0);
  tarvoDatabase db;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db.open("VarnelNet"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Moving back to the temporary directory lets its cleanup and later tests run normally.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
}

TEST(LocalFilesystem, RefusesNetworkTypes) {
  struct Case {
    long long type;
    bool local;
  };
  // Only the first two filesystem type values count as local; each of the others is refused.
  const Case cases[] = {{0xEF53, true},      {0x01021994, true}, {0x6969, false},  {0x517B, false},
                        {0xFF534D42, false}, {0xFE534D42, false}, {0x01021997, false}, {0x9660, false}};
  for (const Case& c : cases) EXPECT_EQ(varnel::isLocalFilesystemType(c.type), c.local) << std::hex << c.type;
}

}  // namespace
}  // namespace varnel::test
