// Cursors over whole tables and explicit selections: walking, fetching,
// updating, removing, inserting, and the end of the transaction.

#include <algorithm>
#include <cstring>

#include "cursor_fixture.h"

namespace varnel::test {
namespace {

using Cursors = CursorFixture;

// The vector is taken by value, so the caller's ids stay in their order.
std::vector<oid_t> reversed(std::vector<oid_t> ids) {
  std::reverse(ids.begin(), ids.end());
  return ids;
}

TEST_F(Cursors, EmptyTableSelectsNothing) {
  dbCursor<Goods> cursor;
  EXPECT_EQ(cursor.selectAll(), 0);
  EXPECT_EQ(raisedCode([&] { cursor.get(); }), 0);
  EXPECT_EQ(cursor.currentOrNull(), nullptr);
  // On an empty table next finds nothing, and currentRef holds a null id.
  EXPECT_EQ(cursor.next(), nullptr);
  EXPECT_FALSE(cursor.currentRef().getOid());
}

TEST_F(Cursors, WalkForwardsAndBackwardsInBothModes) {
  // With 2100 ids, a selection spans three segments, so both walks cross segment boundaries.
  std::vector<oid_t> oids = addGoods(2100);  // three segments in selection mode
  dbCursor<Goods> cursor;
  ASSERT_EQ(cursor.selectAll(), 2100);
  EXPECT_TRUE(cursor.isInAllRecordsMode());
  EXPECT_EQ(cursor.get()->id, 1);  // the first record is fetched by the select
  EXPECT_EQ(walk(cursor), oids);
  EXPECT_EQ(walkBackwards(cursor), reversed(oids));

  // The ids are selected in reverse. Walking must follow the selection's order, not the order of
  // the ids.
  selectIds(cursor, reversed(oids), dbCursorViewOnly);
  EXPECT_FALSE(cursor.isInAllRecordsMode());
  EXPECT_EQ(cursor.selectedCount(), 2100);
  EXPECT_EQ(cursor.get()->id, 2100);
  EXPECT_EQ(walk(cursor), reversed(oids));
  EXPECT_EQ(walkBackwards(cursor), oids);

  // The typed walk fetches each record it lands on.
  cursor.first();
  int expected = 2100;
  // The typed next returns null at the end, which ends the loop. By then expected has counted down
  // from 2100 to 0.
  for (Goods* g = cursor.get(); g != nullptr; g = cursor.next()) {
    ASSERT_EQ(g->id, expected);
    EXPECT_EQ(std::string(g->barcode), "B" + std::to_string(expected));
    expected--;
  }
  EXPECT_EQ(expected, 0);
}

TEST_F(Cursors, UpdateInsideSelectionRefreshesOtherCursors) {
  std::vector<oid_t> oids = addGoods(3);
  db->commit();
  dbCursor<Goods> writer(dbCursorForUpdate);
  dbCursor<Goods> reader;
  selectIds(writer, {oids[1], oids[2]});
  reader.at(dbReference<Goods>(oids[1]));
  EXPECT_EQ(reader.get()->quantity, 20);

  writer.get()->quantity = 999;
  writer.update();
  // The reader was positioned on the same row earlier. The update refetches its buffer, so it sees
  // 999 without moving.
  EXPECT_EQ(reader.get()->quantity, 999);  // refetched

  ASSERT_NE(writer.next(), nullptr);
  writer.get()->barcode = "NEW";
  writer.update();
  EXPECT_STREQ(writer.get()->barcode, "NEW");
  db->commit();

  // The barcode's hash index follows the update: the new key finds oids[2] and the old key finds
  // nothing.
  EXPECT_EQ(findBarcode("NEW"), std::vector<oid_t>{oids[2]});
  EXPECT_TRUE(findBarcode("B3").empty());
  dbCursor<Goods> check;
  EXPECT_EQ(check.at(dbReference<Goods>(oids[1]))->quantity, 999);
  EXPECT_EQ(raisedCode([&] { check.update(); }), 0);  // read-only cursor
}

TEST_F(Cursors, RemovalThroughOneCursorLeavesOthersWithoutRecord) {
  std::vector<oid_t> oids = addGoods(3);
  dbCursor<Goods> writer(dbCursorForUpdate);
  dbCursor<Goods> other;
  writer.at(dbReference<Goods>(oids[0]));
  other.at(dbReference<Goods>(oids[0]));
  // Removal through the writer also leaves the other cursor on that row without a current record.
  writer.removeCurrent();
  EXPECT_FALSE(writer.hasCurrent());
  EXPECT_FALSE(other.hasCurrent());
  EXPECT_EQ(other.currentOrNull(), nullptr);
  EXPECT_TRUE(findBarcode("B1").empty());
}

// Where removeCurrent leaves a cursor in selection mode: `at` is the index of
// the removed id, `expected` the index of the id it moves to (-1: none).
struct SelectionRemoval {
  const char* name;
  int count;
  int at;
  int expected;
};

// Segments hold 1024 ids. Removing an id moves the cursor to the following id inside its segment.
// At the end of a segment, or on the only id of the final segment, it moves back to the previous
// one.
TEST_F(Cursors, RemoveCurrentRepositionsInSelectionMode) {
  const SelectionRemoval cases[] = {
      {"middle of a segment", 5, 2, 3},
      {"last id of a segment followed by another", 1030, 1023, 1022},
      {"last id of the final segment", 5, 4, 3},
      {"first id of the final one-id segment", 1025, 1024, 1023},
      {"only id overall", 1, 0, -1},
  };
  for (const SelectionRemoval& c : cases) {
    SCOPED_TRACE(c.name);
    dbCursor<Goods> all(dbCursorForUpdate);
    // The table is emptied before each case, so addGoods numbers the new rows from 1 again.
    all.selectAll();
    all.removeSelection();
    std::vector<oid_t> oids = addGoods(c.count);
    dbCursor<Goods> cursor;
    selectIds(cursor, oids);
    // The base class's next moves the position without fetching, so reaching c.at reads no
    // records.
    for (int i = 0; i < c.at; i++) ASSERT_TRUE(cursor.dbAnyCursor::next());
    cursor.removeCurrent();
    if (c.expected < 0) {
      EXPECT_FALSE(cursor.hasCurrent());
      EXPECT_EQ(cursor.next(), nullptr);
    } else {
      ASSERT_TRUE(cursor.hasCurrent());
      EXPECT_EQ(cursor.currentId(), oids[size_t(c.expected)]);
      // The cursor fetches the record it moves to, so get already holds that row's id.
      EXPECT_EQ(cursor.get()->id, c.expected + 1);  // fetched
    }
    EXPECT_EQ(cursor.selectedCount(), c.count - 1);
    std::vector<oid_t> rest = oids;
    rest.erase(rest.begin() + c.at);
    EXPECT_EQ(walk(cursor), rest);
    db->commit();
  }
}

TEST_F(Cursors, RemovingTheOnlyIdOfASegmentMovesToTheNextSegment) {
  // 2049 ids fill two segments of 1024 and put one id in a third.
  std::vector<oid_t> oids = addGoods(2049);
  dbCursor<Goods> cursor;
  selectIds(cursor, oids);
  // After 1024 moves the cursor is on oids[1024], the first id of the second segment.
  for (int i = 0; i < 1024; i++) cursor.dbAnyCursor::next();
  // Each removal takes the id that followed, until the second segment holds one.
  for (int i = 0; i < 1023; i++) cursor.removeCurrent();
  // After 1023 removals, oids[2047] is the only id left in the second segment.
  EXPECT_EQ(cursor.currentId(), oids[2047]);
  cursor.removeCurrent();
  // Removing that last id moves the cursor forward into the next segment, to oids[2048], not back.
  EXPECT_EQ(cursor.currentId(), oids[2048]);
  EXPECT_EQ(cursor.selectedCount(), 2049 - 1024);
  EXPECT_EQ(walk(cursor).size(), 2049u - 1024u);
}

TEST_F(Cursors, RemoveCurrentRepositionsInAllRecordsMode) {
  std::vector<oid_t> oids = addGoods(3);
  dbCursor<Goods> cursor(dbCursorForUpdate);
  cursor.selectAll();
  // In all-records mode, removing the first row moves the cursor to the row after it, which is now
  // the first.
  cursor.removeCurrent();  // the first row: the next one, which becomes first
  EXPECT_EQ(cursor.currentId(), oids[1]);
  EXPECT_EQ(walk(cursor), (std::vector<oid_t>{oids[1], oids[2]}));
  cursor.next();
  cursor.removeCurrent();  // the last row: the one before it
  EXPECT_EQ(cursor.currentId(), oids[1]);
  EXPECT_EQ(cursor.get()->id, 2);
  EXPECT_EQ(walk(cursor), std::vector<oid_t>{oids[1]});
  cursor.removeCurrent();  // the only row
  EXPECT_FALSE(cursor.hasCurrent());
  EXPECT_FALSE(cursor.first());
  EXPECT_EQ(cursor.selectedCount(), 0);
  // The table's row count reaches 0 after the last row is removed.
  EXPECT_EQ(tableRow(goodsTable.get())->nRows, 0u);
}

TEST_F(Cursors, InsertThenSelect) {
  Goods g;
  g.barcode = "4710001";
  g.quantity = 7;
  dbReference<Goods> ref = insert(g);
  // Inserting copies the record into the table, and the caller's Goods is left as it was.
  EXPECT_STREQ(g.barcode, "4710001");  // the record itself is not changed
  dbCursor<Goods> cursor;
  ASSERT_EQ(cursor.selectAll(), 1);
  EXPECT_EQ(cursor.currentRef(), ref);
  EXPECT_EQ(cursor.get()->quantity, 7);
  EXPECT_EQ(findBarcode("4710001"), std::vector<oid_t>{ref.getOid()});
  db->commit();
  // The insert survives the commit, and the cursor, cleared by it, can select again.
  EXPECT_EQ(cursor.selectAll(), 1);
}

TEST_F(Cursors, CommitAndRollbackClearEveryCursorOfTheThread) {
  std::vector<oid_t> oids = addGoods(3);
  db->commit();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    dbCursor<Goods> all;
    dbCursor<Goods> one(dbCursorForUpdate);
    dbCursor<Goods> some;
    all.selectAll();
    one.at(dbReference<Goods>(oids[1]));
    selectIds(some, oids, dbCursorViewOnly);
    if (commit) {
      db->commit();
    } else {
      db->rollback();
    }
    for (dbAnyCursor* c : {static_cast<dbAnyCursor*>(&all), static_cast<dbAnyCursor*>(&one),
                           static_cast<dbAnyCursor*>(&some)}) {
      // After the commit or rollback, each cursor has no record and an empty selection, in all
      // three modes: all records, one row and a list of ids.
      EXPECT_FALSE(c->hasCurrent());
      EXPECT_EQ(c->selectedCount(), 0);
      EXPECT_FALSE(c->next());
    }
    EXPECT_EQ(all.selectAll(), 3);  // each can select again
    EXPECT_EQ(one.at(dbReference<Goods>(oids[2]))->id, 3);
    db->commit();
  }
}

TEST_F(Cursors, RemoveSelectionOfAllRecordsEmptiesTableAndIndices) {
  addGoods(40);
  dbCursor<Goods> cursor(dbCursorForUpdate);
  cursor.selectAll();
  cursor.removeSelection();
  EXPECT_FALSE(cursor.hasCurrent());
  EXPECT_EQ(tableRow(goodsTable.get())->nRows, 0u);
  EXPECT_TRUE(findBarcode("B7").empty());
  db->commit();
  // Removing every record must leave the file consistent after the commit, indices included.
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  EXPECT_EQ(cursor.selectAll(), 0);
}

TEST_F(Cursors, RemoveSelectionRemovesOnlyTheSelected) {
  std::vector<oid_t> oids = addGoods(5);
  dbCursor<Goods> cursor;
  selectIds(cursor, {oids[0], oids[3]});
  cursor.removeSelection();
  db->commit();
  dbCursor<Goods> all;
  EXPECT_EQ(all.selectAll(), 3);
  EXPECT_EQ(walk(all), (std::vector<oid_t>{oids[1], oids[2], oids[4]}));
  dbCursor<Goods> readOnly;
  readOnly.selectAll(dbCursorViewOnly);
  // Both removals are tried through a cursor opened view-only.
  EXPECT_EQ(raisedCode([&] { readOnly.removeSelection(); }), 0);
  EXPECT_EQ(raisedCode([&] { readOnly.removeCurrent(); }), 0);
}

TEST_F(Cursors, DuplicateCheckListsAnIdOnceAndGrowsWithInserts) {
  std::vector<oid_t> oids = addGoods(3);
  dbCursor<Goods> cursor;
  cursor.beginSelection(dbCursorViewOnly);
  cursor.lockAndLink();
  cursor.enableDuplicateCheck();
  // add returns true even for an id already listed. The duplicate check only keeps it from being
  // counted twice.
  EXPECT_TRUE(cursor.add(oids[0]));
  EXPECT_TRUE(cursor.add(oids[1]));
  EXPECT_TRUE(cursor.add(oids[0]));
  EXPECT_EQ(cursor.selectedCount(), 2);
  // Ids handed out after the bitmap was sized are marked all the same.
  std::vector<oid_t> more = addGoods(3000, 100);
  // The 3000 new ids are handed out after duplicate checking was enabled. A repeat of one of them
  // must still be caught.
  EXPECT_TRUE(cursor.add(more.back()));
  EXPECT_TRUE(cursor.add(more.back()));
  EXPECT_EQ(cursor.selectedCount(), 3);
}

TEST_F(Cursors, FetchedTextsStayValidWhileTheFileGrows) {
  std::string remark(300, 'r');
  oid_t voucher = addVoucher(1000, 1, remark.c_str());
  db->commit();
  uint32_t sizeBefore = db->getHeader()->fileSize;
  dbCursor<Voucher> cursor;
  // The text pointer is taken from the fetched record before the file grows.
  const char* text = cursor.at(dbReference<Voucher>(voucher))->remark;
  addGoods(20000);  // the same transaction; the file grows
  EXPECT_GT(db->getHeader()->fileSize, sizeBefore);
  // The file grows in the same transaction, yet the old pointer still reads the full remark. get
  // returns the same pointer, so the record was not refetched.
  EXPECT_EQ(std::string(text), remark);
  EXPECT_EQ(cursor.get()->remark, text);
}

}  // namespace
}  // namespace varnel::test
