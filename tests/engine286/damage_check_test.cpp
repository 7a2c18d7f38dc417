// The whole-file damage check: a sound file passes, clean or left dirty by a
// transaction cut short, and every kind of damage it looks for is found in a
// file image and refused by an open that checks, before anything is written.
// Record types bound to another open database are fitted, not bound.

#include "engine286/damage_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "table_fixture.h"

namespace varnel::test {
namespace {

using Image = std::vector<uint8_t>;

void writeImage(const std::string& path, const Image& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

std::string damageIn(const Image& image) {
  return dbFindDamage(reinterpret_cast<const char*>(image.data()), image.size());
}

dbHeader headerOf(const Image& image) {
  dbHeader h;
  std::memcpy(&h, image.data(), sizeof h);
  return h;
}

uint32_t wordAt(const Image& image, uint64_t at) {
  uint32_t value;
  std::memcpy(&value, image.data() + at, 4);
  return value;
}

void setWord(Image& image, uint64_t at, uint32_t value) { std::memcpy(image.data() + at, &value, 4); }

uint32_t entryOf(const Image& image, oid_t oid) {
  const dbHeader h = headerOf(image);
  return wordAt(image, h.root[h.committedRoot].indexOffset + uint64_t(oid) * 4);
}

// Both roots' entries: a clean file's working index is the committed one.
void setEntry(Image& image, oid_t oid, uint32_t entry) {
  const dbHeader h = headerOf(image);
  for (const dbRoot& root : h.root) setWord(image, root.indexOffset + uint64_t(oid) * 4, entry);
}

uint64_t offsetOf(const Image& image, oid_t oid) { return entryOffset(entryOf(image, oid)); }

// Where the table row of the named table lies, found through the metatable.
uint64_t tableRowAt(const Image& image, const std::string& name) {
  oid_t table = wordAt(image, offsetOf(image, dbMetaTableId) + offsetof(dbTable, firstRow));
  while (table != 0) {
    const uint64_t row = offsetOf(image, table);
    const uint32_t nameAt = wordAt(image, row + offsetof(dbTable, name) + 4);
    if (name == reinterpret_cast<const char*>(image.data() + row + nameAt)) return row;
    table = wordAt(image, row + offsetof(dbRecord, next));
  }
  ADD_FAILURE() << "no table " << name;
  return 0;
}

class DamageCheck : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
    db->lock();
    for (int i = 0; i < 1500; i++) {
      Goods g;
      const std::string barcode = "B" + std::to_string(100000 + i);
      g.barcode = barcode.c_str();
      g.quantity = i;
      g.parts.append(dbReference<Goods>(oid_t(8194 + i)));
      g.parts.append(dbReference<Goods>(oid_t(9000 + i)));
      goods.push_back(dbInsertRecord(*db, goodsTable.get(), &g));
    }
    for (int i = 0; i < 800; i++) vouchers.push_back(insertVoucher(1000000 + i * 37 % 5000, i, "remark"));
    // Freed ids and space, so that the free list and the bitmap have holes.
    for (int i = 0; i < 100; i++) dbRemoveRecord(*db, goodsTable.get(), goods[1000 + i]);
    goods.resize(1000);
    db->commit();
    goodsHash = goodsTable->findSymbol("barcode")->hashIndex;
    voucherTree = voucherTable->findField("transDate.stamp")->treeIndex;
    closeDatabase();
    sound = readWholeFile(kDbFile);
  }

  // Opens the file as a server does, with the check; true when it opened.
  bool openChecked(dbDatabase& checked) {
    checked.setAllowDroppingColumns(true);
    checked.setDamageCheck(true);
    return checked.open("VarnelNet");
  }

  std::vector<oid_t> goods, vouchers;
  oid_t goodsHash = 0;
  oid_t voucherTree = 0;
  Image sound;
};

TEST_F(DamageCheck, ASoundFilePassesAndOpens) {
  EXPECT_EQ(damageIn(sound), "");
  dbDatabase checked;
  ASSERT_TRUE(openChecked(checked));
  EXPECT_EQ(checked.getOpenFailure(), dbDatabase::dbOpened);
  checked.close();
  dbUnbindTables(checked);
}

// A file copied while its database was open is dirty: the last rows' next
// links may point at rows of a transaction that never committed, which the
// recovery clears. Its committed state is sound all the same.
TEST_F(DamageCheck, AFileLeftDirtyByATransactionCutShortPasses) {
  openDatabase();
  db->lock();
  insertGoods("B-uncommitted", 1);
  insertVoucher(99, 99, "uncommitted");
  Image copy = readWholeFile(kDbFile);  // the page cache: the mapping's writes are in it
  db->rollback();
  ASSERT_EQ(headerOf(copy).dirtyFlag, 1u);
  EXPECT_EQ(damageIn(copy), "");
  closeDatabase();
  writeImage(kDbFile, copy);
  dbDatabase checked;
  ASSERT_TRUE(openChecked(checked));
  checked.close();
  dbUnbindTables(checked);
}

TEST_F(DamageCheck, EveryKindOfDamageIsFoundAndRefusedBeforeAnythingIsWritten) {
  const uint32_t fileSize = uint32_t(sound.size());
  const oid_t goodsRow = goods[500];
  const oid_t voucherRow = vouchers[300];
  struct Case {
    const char* name;
    std::function<void(Image&)> damage;
    const char* found;  // a part of the problem's text
  };
  const std::vector<Case> cases = {
      {"an index entry outside the file", [&](Image& f) { setEntry(f, goodsRow, fileSize + 4096); },
       "lies outside the file"},
      {"an index entry not aligned", [&](Image& f) { setEntry(f, goodsRow, entryOf(f, goodsRow) + 8); },
       "is not aligned"},
      {"an index entry of no kind", [&](Image& f) { setEntry(f, goodsRow, entryOf(f, goodsRow) | 7); },
       "no known kind"},
      {"a row of one table in another's place",
       [&](Image& f) { setEntry(f, voucherRow, entryOf(f, goodsRow)); }, "lies over another object"},
      {"a row's size overwritten", [&](Image& f) { setWord(f, offsetOf(f, goodsRow), 0x7FFFFFF0); },
       "lies outside the file"},
      {"a row's link back broken", [&](Image& f) { setWord(f, offsetOf(f, goodsRow) + 8, goods[3]); },
       "does not link back"},
      {"a row's link on broken", [&](Image& f) { setWord(f, offsetOf(f, goodsRow) + 4, vouchers[2]); }, ""},
      {"a table counting more rows than it has",
       [&](Image& f) {
         const uint64_t table = tableRowAt(f, "Goods");
         setWord(f, table + offsetof(dbTable, nRows), wordAt(f, table + offsetof(dbTable, nRows)) + 1);
       },
       "fewer rows than it counts"},
      {"a text outside its record",
       [&](Image& f) { setWord(f, offsetOf(f, goodsRow) + 12 + 4, 100000); }, "lies outside its record"},
      {"a text without its end", [&](Image& f) {
         const uint64_t row = offsetOf(f, goodsRow);
         const uint32_t count = wordAt(f, row + 12);
         const uint32_t at = wordAt(f, row + 16);
         f[row + at + count - 1] = 'x';
       },
       "is not a text"},
      {"an array longer than its record", [&](Image& f) { setWord(f, offsetOf(f, goodsRow) + 24, 1000000); },
       "lies outside its record"},
      {"a live id on the free list",
       [&](Image& f) {
         for (uint32_t r = 0; r < 2; r++) setWord(f, offsetof(dbHeader, root) + r * sizeof(dbRoot) + 20, goodsRow);
       },
       "free list"},
      {"a row's space free in the bitmap",
       [&](Image& f) {
         const uint64_t quantum = offsetOf(f, goodsRow) / dbAllocationQuantum;
         const uint64_t page = offsetOf(f, dbBitmapId + oid_t(quantum / dbQuantaPerBitmapPage));
         f[page + (quantum % dbQuantaPerBitmapPage) / 8] &= uint8_t(~(1u << (quantum % 8)));
       },
       "free in the bitmap"},
      {"a hash item naming a row of another table",
       [&](Image& f) {
         const uint64_t header = offsetOf(f, goodsHash);
         const oid_t firstPage = wordAt(f, header + 8);
         const uint32_t buckets = wordAt(f, header);
         for (uint32_t b = 0; b < buckets; b++) {
           const oid_t item =
               wordAt(f, offsetOf(f, firstPage + b / dbHashBucketsPerPage) + (b % dbHashBucketsPerPage) * 4);
           if (item == 0) continue;
           setWord(f, offsetOf(f, item) + 4, voucherRow);
           return;
         }
       },
       "no row of its table"},
      {"a tree node naming a row of another table",
       [&](Image& f) {
         const oid_t root = wordAt(f, offsetOf(f, voucherTree));
         setWord(f, offsetOf(f, root) + 12, goodsRow);
       },
       "no row of its table"},
      {"a field outside the fixed part",
       [&](Image& f) {
         const uint64_t table = tableRowAt(f, "Goods");  // its first field is the barcode
         const uint32_t fields = wordAt(f, table + offsetof(dbTable, fields) + 4);
         setWord(f, table + fields + offsetof(dbField, offset), 5000);
       },
       "lies outside the fixed part"},
      {"a clean file whose working index differs",
       [&](Image& f) {
         const dbHeader h = headerOf(f);
         const dbRoot& working = h.root[1 - h.committedRoot];
         setWord(f, working.indexOffset + uint64_t(goodsRow) * 4, entryOf(f, vouchers[5]));
       },
       "working index"},
      {"a few hundred words overwritten",
       [&](Image& f) {
         const uint64_t at = offsetOf(f, goods[200]);
         for (uint32_t w = 0; w < 300; w++) setWord(f, at + w * 4, 0x9E3779B9u * (w + 1));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image damaged = sound;
    c.damage(damaged);
    ASSERT_NE(damaged, sound);
    const std::string problem = damageIn(damaged);
    EXPECT_NE(problem, "");
    EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
    writeImage(kDbFile, damaged);
    testing::internal::CaptureStderr();
    dbDatabase checked;
    EXPECT_FALSE(openChecked(checked));
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(checked.getOpenFailure(), dbDatabase::dbFileDamaged);
    EXPECT_NE(standardError.find("Database file was corrupted: " + problem), std::string::npos) << standardError;
    EXPECT_TRUE(readWholeFile(kDbFile) == damaged);
  }
}

// A file that is to replace the served database is opened apart while the
// record types are bound to the served one: they are fitted to its stored
// tables, not bound, and the served database keeps them.
struct GoodsWithNumberBarcode {
  int32_t barcode = 0;
  int32_t quantity = 0;
  dbArray<dbReference<Goods>> parts;
  int32_t id = 0;
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(GoodsWithNumberBarcode, barcode), DB_FIELD(GoodsWithNumberBarcode, quantity),
                        DB_FIELD(GoodsWithNumberBarcode, parts), DB_FIELD(GoodsWithNumberBarcode, id)});
  }
};

TEST_F(DamageCheck, RecordTypesBoundElsewhereAreFittedNotBound) {
  writeImage("apart.tvo", sound);
  openDatabase();  // the served one binds Goods and Voucher
  dbDatabase apart;
  apart.setAllowDroppingColumns(true);
  apart.setDamageCheck(true);
  ASSERT_TRUE(apart.open("VarnelNet", "apart.tvo"));
  EXPECT_EQ(goodsTable->getDatabase(), db.get());
  EXPECT_EQ(apart.tables, nullptr);
  apart.close();
  EXPECT_EQ(goodsTable->getDatabase(), db.get());
  closeDatabase();

  // The same file once Goods keeps its barcode as a number: a stored text
  // cannot become one, so the file could not be served.
  goodsTable.reset();
  goodsTable = std::make_unique<dbTableDescriptor>("Goods", nullptr, sizeof(GoodsWithNumberBarcode),
                                                   &GoodsWithNumberBarcode::describe);
  std::remove(kDbFile);
  openDatabase();
  dbDatabase incompatible;
  incompatible.setAllowDroppingColumns(true);
  incompatible.setDamageCheck(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(incompatible.open("VarnelNet", "apart.tvo"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(incompatible.getOpenFailure(), dbDatabase::dbFileIncompatible);
  EXPECT_EQ(goodsTable->getDatabase(), db.get());
  EXPECT_TRUE(readWholeFile("apart.tvo") == sound);
}

}  // namespace
}  // namespace varnel::test
