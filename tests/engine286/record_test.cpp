// Packing, storing, reading back, updating and removing records.

#include <gtest/gtest.h>

#include "platform/big5_text.h"
#include "table_fixture.h"

namespace varnel::test {
namespace {

// Each test starts with both tables registered and the database open.
class Records : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }
};

TEST_F(Records, RowChainLinksBothWays) {
  oid_t a = insertGoods("A", 1);
  EXPECT_EQ(tableRow(goodsTable.get())->firstRow, a);
  EXPECT_EQ(tableRow(goodsTable.get())->lastRow, a);
  oid_t b = insertGoods("B", 2);
  // Rows form a doubly linked list that runs from the table row's firstRow to its lastRow.
  EXPECT_EQ(db->getRow(a)->next, b);
  EXPECT_EQ(db->getRow(b)->prev, a);
  EXPECT_EQ(tableRow(goodsTable.get())->nRows, 2u);
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);

  // Removing both rows must bring the table row's links and count back to zero and take the
  // barcode out of the hash index.
  dbRemoveRecord(*db, goodsTable.get(), a);
  dbRemoveRecord(*db, goodsTable.get(), b);
  const dbTable* row = tableRow(goodsTable.get());
  EXPECT_EQ(row->firstRow, 0u);
  EXPECT_EQ(row->lastRow, 0u);
  EXPECT_EQ(row->nRows, 0u);
  EXPECT_TRUE(findBarcode("A").empty());
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, PackedFormAndFetch) {
  Goods g;
  g.barcode = nullptr;  // a missing text is stored as the empty one
  g.quantity = -7;
  g.parts.append(dbReference<Goods>(12345));
  g.parts.append(dbReference<Goods>(67890));
  oid_t oid = dbInsertRecord(*db, goodsTable.get(), &g);
  const char* stored = reinterpret_cast<const char*>(db->getRow(oid));
  // Fixed part: barcode {1, 32} at 12, quantity at 20, parts {2, 36} at 24, id at 32.
  uint32_t words[3];
  // Bytes 12..19 hold the barcode's {length, offset} pair: length 1 for the lone NUL, stored at
  // offset 36.
  std::memcpy(words, stored + 12, 8);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 36u);  // after the 36-byte fixed part
  EXPECT_EQ(stored[36], '\0');
  // parts is {2, 40}: the NUL at 36 ends the text at 37, and rounding up to 4 gives 40.
  std::memcpy(words, stored + 24, 8);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 40u);  // aligned to 4 after the one NUL byte
  // The two 4-byte ids at 40 and 44 end the row at 48.
  EXPECT_EQ(db->getRow(oid)->size, 48u);

  Goods back;
  dbFetchRecord(*db, goodsTable.get(), oid, &back);
  EXPECT_STREQ(back.barcode, "");
  EXPECT_EQ(back.quantity, -7);
  ASSERT_EQ(back.parts.length(), 2);
  EXPECT_EQ(back.parts.getAllocated(), 0);  // refers to the stored ids
  EXPECT_EQ(back.parts[1].getOid(), 67890u);
  // Appending makes the fetched array take a buffer of its own.
  back.parts.append(dbReference<Goods>(1));
  EXPECT_EQ(back.parts.getAllocated(), 4);
  EXPECT_EQ(reinterpret_cast<const oid_t*>(stored + 40)[1], 67890u);  // the stored ids untouched
}

TEST_F(Records, UpdateMovesOnlyChangedKeys) {
  std::string barcode = varnel::big5("條碼A1");
  oid_t oid = insertGoods(barcode.c_str(), 5);
  insertGoods("4710001", 9);
  db->commit();
  dbFieldDescriptor* fd = goodsTable->findSymbol("barcode");
  // Copies the first 16 bucket pages of 4096 bytes each, so a byte comparison shows whether an
  // update wrote to the buckets at all.
  auto bucketHeads = [&] {
    std::vector<char> pages;
    auto* h = reinterpret_cast<const dbHashHeader*>(db->getObject(fd->hashIndex));
    for (uint32_t p = 0; p < 16; ++p) {
      const char* page = db->getObject(h->firstBucketPage + p);
      pages.insert(pages.end(), page, page + 4096);
    }
    return pages;
  };
  std::vector<char> before = bucketHeads();
  // The object entry next to the hash header is compared as well.
  uint32_t entryBefore = db->getObjectEntry(fd->hashIndex + 1);

  // Same barcode, other quantity: the index is not touched.
  Goods g;
  dbFetchRecord(*db, goodsTable.get(), oid, &g);
  g.quantity = 6;
  dbUpdateRecord(*db, oid, goodsTable.get(), &g);
  EXPECT_EQ(bucketHeads(), before);
  EXPECT_EQ(db->getObjectEntry(fd->hashIndex + 1), entryBefore);
  EXPECT_EQ(findBarcode(barcode), std::vector<oid_t>{oid});

  // A new barcode moves the entry.
  g.barcode = "NEW-1";
  dbUpdateRecord(*db, oid, goodsTable.get(), &g);
  EXPECT_TRUE(findBarcode(barcode).empty());
  EXPECT_EQ(findBarcode("NEW-1"), std::vector<oid_t>{oid});
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, UpdateWithItsOwnFetchedTexts) {
  // Committed and private rows, same size and a different size: the texts that
  // point into the stored row itself must come back unchanged.
  oid_t oid = insertVoucher(1000, 1, "first remark");
  db->commit();
  const char* remarks[] = {"first remark", "first remark", "a much longer remark than before", "short"};
  // Round 0 updates the committed row with the same text. Round 1 updates the now private row with
  // the same text, then commits. Round 2 writes a longer text to the committed row, and round 3 a
  // shorter one to the private row.
  for (int round = 0; round < 4; ++round) {
    Voucher v;
    dbFetchRecord(*db, voucherTable.get(), oid, &v);
    std::string expectedRemark = remarks[round];
    v.id = round;
    // In rounds 0 and 1 the remark pointer stays as fetched, so the update packs a text that lies
    // inside the very row it rewrites.
    if (round >= 2) v.remark = remarks[round];
    dbUpdateRecord(*db, oid, voucherTable.get(), &v);
    Voucher back;
    dbFetchRecord(*db, voucherTable.get(), oid, &back);
    EXPECT_STREQ(back.remark, expectedRemark.c_str()) << round;
    EXPECT_EQ(back.id, round);
    if (round == 1) db->commit();
  }
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, TreeIndexFollowsDates) {
  std::vector<oid_t> oids;
  // 37 and 300 share no factor, so the 300 stamps are 1000..1299, each once, and 1100..1102 holds
  // exactly three.
  for (int i = 0; i < 300; ++i) oids.push_back(insertVoucher(1000 + (i * 37) % 300, i));
  EXPECT_EQ(vouchersBetween(1100, 1102).size(), 3u);
  Voucher v;
  dbFetchRecord(*db, voucherTable.get(), oids[0], &v);
  // oids[0] had stamp 1000; the update must move its tree entry to 5000, and the removal must take
  // it out again.
  v.transDate = dbDateTime(time_t(5000));
  dbUpdateRecord(*db, oids[0], voucherTable.get(), &v);
  EXPECT_EQ(vouchersBetween(5000, 5000), std::vector<oid_t>{oids[0]});
  dbRemoveRecord(*db, voucherTable.get(), oids[0]);
  EXPECT_TRUE(vouchersBetween(5000, 5000).empty());
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, RollbackOfAnAppendClearsTheLink) {
  oid_t a = insertGoods("A", 1);
  db->commit();
  oid_t b = insertGoods("B", 2);
  EXPECT_EQ(db->getRow(a)->next, b);
  // Rollback discards the uncommitted append of b, so a's next link and the table's lastRow return
  // to their committed values.
  db->rollback();
  db->lock();
  EXPECT_EQ(db->getRow(a)->next, 0u);
  EXPECT_EQ(tableRow(goodsTable.get())->lastRow, a);
  EXPECT_EQ(chain(goodsTable.get()), std::vector<oid_t>{a});
  EXPECT_TRUE(findBarcode("B").empty());
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, DeleteAllRowsEmptiesTheIndices) {
  for (int i = 0; i < 50; ++i) {
    // This gives ten barcodes, G0..G9, five rows each, and voucher stamps 2000..2049.
    insertGoods(("G" + std::to_string(i % 10)).c_str(), i);
    insertVoucher(2000 + i, i);
  }
  db->commit();
  // Both tables are emptied in one transaction, then checked through both index kinds and the row
  // count.
  dbDeleteAllRows(*db, goodsTable.get());
  dbDeleteAllRows(*db, voucherTable.get());
  EXPECT_TRUE(findBarcode("G3").empty());
  EXPECT_TRUE(vouchersBetween(0, 1 << 30).empty());
  EXPECT_EQ(tableRow(goodsTable.get())->nRows, 0u);
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  // The emptied hash index must still accept new keys.
  insertGoods("G3", 1);
  EXPECT_EQ(findBarcode("G3").size(), 1u);
  db->commit();
}

TEST_F(Records, TextsOfAFetchedRecordSurviveFileGrowth) {
  std::string remark(200, 'x');
  oid_t source = insertVoucher(1000, 1, remark.c_str());
  db->commit();
  Voucher v;
  db->lock();
  dbFetchRecord(*db, voucherTable.get(), source, &v);
  uint32_t sizeBefore = db->getHeader()->fileSize;
  // Each insert packs a text that points into the fetched record, while the
  // inserts grow the file.
  oid_t last = 0;
  // Each insert copies the 200-byte text at v.remark, which comes from the fetched record, while
  // the 6000 new rows make the file grow.
  for (int i = 0; i < 6000; ++i) last = insertGoods(v.remark, i);
  EXPECT_GT(db->getHeader()->fileSize, sizeBefore);
  // The fetched text must read the same after the growth.
  EXPECT_EQ(std::string(v.remark), remark);
  Goods g;
  dbFetchRecord(*db, goodsTable.get(), last, &g);
  EXPECT_EQ(std::string(g.barcode), remark);
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Records, DamagedRecordIsAnErrorNotAWildRead) {
  oid_t oid = insertVoucher(1000, 1, "remark");
  // Corrupt the remark's offset so that it points past the record's end.
  char* row = db->getObject(oid);
  dbFieldDescriptor* remark = voucherTable->findSymbol("remark");
  uint32_t offset = 1u << 30;
  // The second word of the remark's {length, offset} pair is the offset, as in the packed layout
  // checked above; 1 << 30 lies far past the row.
  std::memcpy(row + remark->dbOffset + 4, &offset, 4);
  Voucher v;
  try {
    dbFetchRecord(*db, voucherTable.get(), oid, &v);
    ADD_FAILURE() << "fetched a damaged record";
  } catch (const dbException& e) {
    // The fetch must throw dbException with error code 0 instead of reading outside the row.
    EXPECT_EQ(e.getErrCode(), 0);
  }
  // The damaged row was never committed, so rollback discards it.
  db->rollback();
}

}  // namespace
}  // namespace varnel::test
