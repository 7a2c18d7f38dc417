// Object ids from outside: a cursor positioned on anything but a live record
// of its own table finds no record and reads nothing.

#include "cursor_fixture.h"

namespace varnel::test {
namespace {

using CursorOidChecks = CursorFixture;

struct BadId {
  const char* name;
  oid_t oid;
};

TEST_F(CursorOidChecks, WrongIdsAreNoRecord) {
  std::vector<oid_t> goods = addGoods(3);
  oid_t voucher = addVoucher(1000, 1, "voucher text");
  oid_t removed = addGoods(1, 50).front();
  db->commit();
  {
    dbCursor<Goods> remover(dbCursorForUpdate);
    remover.at(dbReference<Goods>(removed));
    remover.removeCurrent();
  }
  db->commit();
  db->lock();
  dbFieldDescriptor* barcode = goodsTable->findSymbol("barcode");
  const BadId cases[] = {
      {"another table's record", voucher},
      {"a freed id", removed},
      {"a negative id", oid_t(-5)},
      {"an id past the index", db->getWorkingUsedSize() + 10},
      {"the largest id", 0xFFFFFFFFu},
      {"a table row of the metatable", goodsTable->tableOid},
      {"the metatable", dbMetaTableId},
      {"a bitmap page", dbBitmapId},
      {"a hash index header", barcode->hashIndex},
  };
  for (const BadId& c : cases) {
    SCOPED_TRACE(c.name);
    dbCursor<Goods> cursor;
    Goods* buffer = cursor.currentOrNull();
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(raisedCode([&] { cursor.at(dbReference<Goods>(c.oid)); }), 0);
    EXPECT_FALSE(cursor.hasCurrent());
    EXPECT_EQ(cursor.currentOrNull(), nullptr);

    // A selection holding the id refuses to fetch it; the buffer keeps what
    // it held.
    dbCursor<Goods> holder;
    selectIds(holder, {goods[0]}, dbCursorViewOnly);
    holder.get()->quantity = -123;
    holder.getSelection().first->rows[0] = c.oid;
    holder.first();
    EXPECT_EQ(raisedCode([&] { holder.fetch(); }), 0);
    EXPECT_EQ(holder.get()->quantity, -123);
  }
  dbCursor<Goods> cursor;
  EXPECT_EQ(raisedCode([&] { cursor.at(dbReference<Goods>(0)); }), 0);
  EXPECT_EQ(cursor.at(dbReference<Goods>(goods[2]))->id, 3);
  dbCursor<Voucher> vouchers;
  EXPECT_STREQ(vouchers.at(dbReference<Voucher>(voucher))->remark, "voucher text");
}

TEST_F(CursorOidChecks, MapFollowsRollbackAndCommit) {
  addGoods(2);
  db->commit();
  // An id handed out to a rolled-back goods row and then to a voucher belongs
  // to the vouchers only.
  oid_t rolledBack = addGoods(1, 10).front();
  db->rollback();
  dbCursor<Goods> goods;
  EXPECT_EQ(raisedCode([&] { goods.at(dbReference<Goods>(rolledBack)); }), 0);
  oid_t voucher = addVoucher(5, 5);
  db->commit();
  EXPECT_EQ(raisedCode([&] { goods.at(dbReference<Goods>(voucher)); }), 0);
  dbCursor<Voucher> vouchers;
  EXPECT_EQ(vouchers.at(dbReference<Voucher>(voucher))->id, 5);
  db->commit();

  // A removal that is rolled back leaves the record where it was.
  oid_t kept = addGoods(1, 20).front();
  db->commit();
  {
    dbCursor<Goods> remover(dbCursorForUpdate);
    remover.at(dbReference<Goods>(kept));
    remover.removeCurrent();
    EXPECT_EQ(raisedCode([&] { goods.at(dbReference<Goods>(kept)); }), 0);
  }
  db->rollback();
  EXPECT_EQ(goods.at(dbReference<Goods>(kept))->id, 20);
  db->commit();

  // The end of each transaction is seen when it happens: a commit followed by
  // a second one that changes the file without a cursor (which moves the
  // committed root back to where it was) keeps the first commit's rows.
  oid_t committed = addGoods(1, 30).front();
  db->commit();
  insertVoucher(7, 7);  // through the record layer directly
  db->commit();
  EXPECT_EQ(goods.at(dbReference<Goods>(committed))->id, 30);
  db->commit();

  // A reopened database is mapped afresh.
  dbOidTableMap::forget(*db);
  closeDatabase();
  registerTables();
  openDatabase();
  dbCursor<Goods> again;
  EXPECT_EQ(again.at(dbReference<Goods>(kept))->id, 20);
  EXPECT_EQ(raisedCode([&] { again.at(dbReference<Goods>(voucher)); }), 0);
}

// A selection's ids are rows of its table when it is made, and fetch takes
// them on trust only while no id has been freed since: an id removed by
// another cursor and handed to a voucher is never read as goods.
TEST_F(CursorOidChecks, AnIdFreedAfterTheSelectIsCheckedAgain) {
  std::vector<oid_t> goods = addGoods(3);
  db->commit();
  dbCursor<Goods> walker(dbCursorForUpdate);
  ASSERT_EQ(walker.selectWhere("order by id"), 3);
  {
    dbCursor<Goods> remover(dbCursorForUpdate);
    remover.at(dbReference<Goods>(goods[1]));
    remover.removeCurrent();
  }
  oid_t voucher = addVoucher(1000, 9, "in the freed place");
  ASSERT_EQ(voucher, goods[1]) << "the freed id was not reused; the case shows nothing";
  EXPECT_EQ(walker->id, 1);
  ASSERT_TRUE(walker.dbAnyCursor::next());
  EXPECT_EQ(raisedCode([&] { walker.fetch(); }), 0);
  ASSERT_TRUE(walker.dbAnyCursor::next());
  walker.fetch();
  EXPECT_EQ(walker->id, 3);
  db->rollback();

  // Ids added one by one from outside are checked whatever came before.
  dbCursor<Goods> holder;
  ASSERT_EQ(holder.selectWhere("order by id"), 3);
  oid_t other = addVoucher(2000, 10);
  holder.add(other);
  holder.first();
  while (holder.currentId() != other) ASSERT_TRUE(holder.dbAnyCursor::next());
  EXPECT_EQ(raisedCode([&] { holder.fetch(); }), 0);
  db->rollback();
}

}  // namespace
}  // namespace varnel::test
