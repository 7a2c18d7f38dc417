// Positioned cursors: seek, locate by reference, `at` without raising, and the
// sorted id index.

#include <algorithm>

#include "cursor_fixture.h"
#include "engine286/tarvo_cursor.h"

namespace varnel::test {
namespace {

using PositionedCursors = CursorFixture;

// Both modes must agree on seek. Positions 1023 and 1024 sit on either side of a 1024-id segment
// boundary, and the jump from 1999 back to 1500 needs seek to move backwards as well as forwards.
TEST_F(PositionedCursors, SeekInBothModes) {
  std::vector<oid_t> oids = addGoods(2000);
  for (bool allRecords : {true, false}) {
    SCOPED_TRACE(allRecords ? "all records" : "selection");
    tarvoCursor<Goods> cursor;
    if (allRecords) {
      ASSERT_EQ(cursor.selectAll(), 2000);
    } else {
      selectIds(cursor, oids, dbCursorViewOnly);
    }
    EXPECT_EQ(cursor.position(), 0);
    // addGoods numbers ids from 1, so the record at position i has id i + 1. For example, position
    // 1500 holds id 1501.
    for (int32_t i : {0, 1023, 1024, 1999, 1500}) {
      Goods* g = cursor.seek(i);
      ASSERT_NE(g, nullptr) << i;
      EXPECT_EQ(cursor.position(), i);
      EXPECT_EQ(cursor.currentId(), oids[size_t(i)]);
      EXPECT_EQ(g->id, i + 1);
    }
    ASSERT_NE(cursor.next(), nullptr);
    EXPECT_EQ(cursor.position(), 1501);
    EXPECT_EQ(cursor.get()->id, 1502);
    // Out-of-range seeks, INT32_MIN among them, return null without moving. The cursor stays at
    // 1501, where the preceding next left it.
    for (int32_t i : {2000, 2500, -1, INT32_MIN}) {
      EXPECT_EQ(cursor.seek(i), nullptr) << i;
      EXPECT_EQ(cursor.position(), 1501);
      EXPECT_EQ(cursor.currentId(), oids[1501]);
    }
    ASSERT_NE(cursor.prev(), nullptr);
    EXPECT_EQ(cursor.position(), 1500);
    cursor.first();
    EXPECT_EQ(cursor.position(), 0);
  }
}

TEST_F(PositionedCursors, LocateByReference) {
  std::vector<oid_t> oids = addGoods(5);
  oid_t voucher = addVoucher(1, 1);
  tarvoCursor<Goods> cursor;
  selectIds(cursor, {oids[3], oids[1], oids[4]}, dbCursorViewOnly);
  // locate searches the selection, not the table. oids[4] is the third id selected, so the
  // position is 2.
  Goods* g = cursor.locate(dbReference<Goods>(oids[4]));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(cursor.position(), 2);
  EXPECT_EQ(g->id, 5);
  // An id missing from the selection, or a record of another table, gives null and position -1.
  EXPECT_EQ(cursor.locate(dbReference<Goods>(oids[0])), nullptr);
  EXPECT_EQ(cursor.position(), -1);
  EXPECT_EQ(cursor.locate(dbReference<Goods>(voucher)), nullptr);
  EXPECT_EQ(cursor.position(), -1);

  tarvoCursor<Goods> empty;
  selectIds(empty, {}, dbCursorViewOnly);
  // On an empty selection a failed locate leaves the position at 0, not -1 as in the non-empty
  // case above.
  EXPECT_EQ(empty.locate(dbReference<Goods>(oids[0])), nullptr);
  EXPECT_EQ(empty.position(), 0);
}

// Each bad id is tried after a good `at`: a removed row, another table's record, zero, an id of
// all ones, the first id past the used index and a metatable row. Each must return null and leave
// the cursor on oids[0], with its fetched record intact.
TEST_F(PositionedCursors, AtGivesNullForAnythingButARecordOfItsTable) {
  std::vector<oid_t> oids = addGoods(3);
  oid_t voucher = addVoucher(1, 1);
  tarvoCursor<Goods> remover(dbCursorForUpdate);
  ASSERT_NE(remover.at(dbReference<Goods>(oids[2])), nullptr);
  remover.removeCurrent();

  tarvoCursor<Goods> cursor;
  ASSERT_NE(cursor.at(dbReference<Goods>(oids[0])), nullptr);
  for (oid_t bad : {oids[2], voucher, oid_t(0), oid_t(-1), db->getWorkingUsedSize(), goodsTable->tableOid}) {
    EXPECT_EQ(cursor.at(dbReference<Goods>(bad)), nullptr) << bad;
    EXPECT_EQ(cursor.currentId(), oids[0]);  // left as it was
    EXPECT_EQ(cursor.get()->id, 1);
  }
  EXPECT_EQ(cursor.at(dbReference<Goods>(oids[1]))->id, 2);
}

TEST_F(PositionedCursors, SortedIdIndex) {
  std::vector<oid_t> oids = addGoods(1500);
  tarvoCursor<Goods> cursor;
  selectIds(cursor, {}, dbCursorViewOnly);
  // There is nothing to index, so buildIndex reports false and every lookup misses.
  EXPECT_FALSE(cursor.buildIndex());
  EXPECT_EQ(cursor.indexOf(oids[0]), -1);

  selectIds(cursor, {oids[7]}, dbCursorViewOnly);
  ASSERT_TRUE(cursor.buildIndex());
  EXPECT_EQ(cursor.indexOf(oids[7]), 0);
  EXPECT_EQ(cursor.indexOf(oids[8]), -1);

  // A selection in a shuffled order: the index is ascending whatever it was.
  std::vector<oid_t> shuffled = oids;
  // Reversing the first 700 ids and then rotating by 333 leaves the selection neither ascending
  // nor descending. The index must still sort it.
  std::reverse(shuffled.begin(), shuffled.begin() + 700);
  std::rotate(shuffled.begin(), shuffled.begin() + 333, shuffled.end());
  selectIds(cursor, shuffled, dbCursorViewOnly);
  cursor.seek(900);
  // Building the index moves the cursor back to position 0, away from the 900 that seek set.
  ASSERT_TRUE(cursor.buildIndex());
  EXPECT_EQ(cursor.position(), 0);
  EXPECT_EQ(cursor.currentId(), shuffled[0]);
  EXPECT_EQ(cursor.indexLength(), 1500);
  oid_t smallest = *std::min_element(oids.begin(), oids.end());
  oid_t largest = *std::max_element(oids.begin(), oids.end());
  EXPECT_EQ(cursor.indexOf(smallest), 0);
  EXPECT_EQ(cursor.indexOf(largest), 1499);
  std::vector<oid_t> sorted = oids;
  std::sort(sorted.begin(), sorted.end());
  // Every 97th id in ascending order is looked up. Its index position must equal its rank among
  // all 1500.
  for (size_t i = 0; i < sorted.size(); i += 97) EXPECT_EQ(cursor.indexOf(sorted[i]), int32_t(i));

  // Reselecting a smaller or larger selection, or ending the transaction,
  // leaves the index and its length as built.
  selectIds(cursor, {oids[0]}, dbCursorViewOnly);
  EXPECT_EQ(cursor.indexOf(largest), 1499);
  addGoods(10, 5000);
  cursor.selectAll();
  EXPECT_EQ(cursor.indexOf(largest), 1499);
  db->commit();
  EXPECT_EQ(cursor.selectedCount(), 0);
  EXPECT_EQ(cursor.indexOf(smallest), 0);
  EXPECT_EQ(cursor.indexLength(), 1500);
}

// In all-records mode the index covers only the rows counted by the select. That is 5, not the 8
// now in the table. Removing the current row (oids[0], first after selectAll) brings a rebuilt
// index down to 4.
TEST_F(PositionedCursors, SortedIdIndexInAllRecordsModeStopsAtTheCountSelected) {
  std::vector<oid_t> oids = addGoods(5);
  tarvoCursor<Goods> cursor(dbCursorForUpdate);
  ASSERT_EQ(cursor.selectAll(), 5);
  addGoods(3, 100);  // rows appended after the select extend the chain
  ASSERT_TRUE(cursor.buildIndex());
  EXPECT_EQ(cursor.indexLength(), 5);
  cursor.removeCurrent();
  ASSERT_TRUE(cursor.buildIndex());
  EXPECT_EQ(cursor.indexLength(), 4);
  EXPECT_EQ(cursor.indexOf(oids[0]), -1);
}

}  // namespace
}  // namespace varnel::test
