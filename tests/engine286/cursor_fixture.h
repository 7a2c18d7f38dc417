#pragma once
// A database with the table tests' two record types, filled through cursors,
// for the cursor tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/oid_table_map.h"
#include "table_fixture.h"

namespace varnel::test {

class CursorFixture : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }
  void TearDown() override {
    if (db) {
      dbOidTableMap::forget(*db);
      closeDatabase();
    }
  }

  // Inserts goods with ids first..first+n-1, barcodes "B<id>".
  std::vector<oid_t> addGoods(int n, int first = 1) {
    std::vector<oid_t> oids;
    for (int i = 0; i < n; i++) {
      std::string barcode = "B" + std::to_string(first + i);
      Goods g;
      g.barcode = barcode.c_str();
      g.quantity = (first + i) * 10;
      g.id = first + i;
      oids.push_back(insert(g).getOid());
    }
    return oids;
  }
  oid_t addVoucher(int32_t stamp, int32_t id, const char* remark = "") {
    Voucher v;
    v.transDate = dbDateTime(time_t(stamp));
    v.id = id;
    v.remark = remark;
    return insert(v).getOid();
  }

  // Puts exactly these ids into the cursor's selection, as a select would.
  static void selectIds(dbAnyCursor& cursor, const std::vector<oid_t>& ids, int type = dbCursorForUpdate) {
    cursor.beginSelection(type);
    cursor.lockAndLink();
    for (oid_t oid : ids) cursor.add(oid);
    if (cursor.first()) cursor.fetch();
  }

  // The ids the cursor visits from its first record on.
  static std::vector<oid_t> walk(dbAnyCursor& cursor) {
    std::vector<oid_t> ids;
    if (!cursor.first()) return ids;
    do ids.push_back(cursor.currentId());
    while (cursor.next());
    return ids;
  }
  static std::vector<oid_t> walkBackwards(dbAnyCursor& cursor) {
    std::vector<oid_t> ids;
    if (!cursor.first()) return ids;
    while (cursor.next()) {
    }
    do ids.push_back(cursor.currentId());
    while (cursor.prev());
    return ids;
  }
};

// The error code of what the statement raises, or -1 when nothing is raised.
template <class F>
int raisedCode(F&& f) {
  try {
    f();
  } catch (const dbException& e) {
    return e.getErrCode();
  }
  return -1;
}

}  // namespace varnel::test
