// A model-based random test of the table layer: inserts, updates and removes
// over a table with a hashed text key and one with a tree-indexed date, with
// random commits, rollbacks and SIGKILL crashes. After every step the stored
// tables are compared with an in-memory model, every index is checked (each
// row exactly once, tree order) and the file goes through the consistency
// checker.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "platform/big5_text.h"
#include "table_fixture.h"

namespace varnel::test {
namespace {

struct GoodsValue {
  std::string barcode;
  int32_t quantity;
  bool operator==(const GoodsValue&) const = default;
};
struct VoucherValue {
  int32_t stamp;
  std::string remark;
  bool operator==(const VoucherValue&) const = default;
};
struct Model {
  std::map<int32_t, GoodsValue> goods;      // by the record's own id
  std::map<int32_t, VoucherValue> vouchers;
  int32_t nextId = 1;
  bool operator==(const Model&) const = default;
};

struct Op {
  enum Kind { InsertGoods, UpdateGoods, RemoveGoods, InsertVoucher, UpdateVoucher, RemoveVoucher } kind;
  int32_t id;
  std::string text;
  int32_t number;
};
struct Transaction {
  std::vector<Op> ops;
  bool commit;
  Model after;  // the model once the transaction commits
};

template <class Map>
int32_t pickId(const Map& map, std::mt19937& random) {
  auto it = map.begin();
  std::advance(it, random() % map.size());
  return it->first;
}

// Transaction t of a run: a function of the seed, t and the model only, so a
// parent can replay what a killed child did.
Transaction makeTransaction(uint32_t seed, uint32_t t, const Model& model) {
  std::mt19937 random(seed * 7919u + t);
  Transaction txn{{}, random() % 5 != 0, model};
  Model& m = txn.after;
  static const std::string big5Codes[] = {varnel::big5("條碼"), varnel::big5("貨品"), "BC"};
  int count = 1 + int(random() % 16);
  for (int i = 0; i < count; ++i) {
    // Inserts outnumber removals, so the tables grow past one tree node.
    int r = int(random() % 20);
    int choice = (random() % 2 ? 3 : 0) + (r < 9 ? 0 : r < 15 ? 1 : 2);
    Op op{Op::Kind(choice), 0, "", 0};
    std::string code = big5Codes[random() % 3] + std::to_string(random() % 25);
    switch (op.kind) {
      case Op::InsertGoods:
        op.id = m.nextId++;
        op.text = code;
        op.number = int32_t(random() % 1000);
        m.goods[op.id] = {op.text, op.number};
        break;
      case Op::UpdateGoods:
        if (m.goods.empty()) continue;
        op.id = pickId(m.goods, random);
        op.text = random() % 2 ? code : m.goods[op.id].barcode;  // half keep their key
        op.number = int32_t(random() % 1000);
        m.goods[op.id] = {op.text, op.number};
        break;
      case Op::RemoveGoods:
        if (m.goods.empty()) continue;
        op.id = pickId(m.goods, random);
        m.goods.erase(op.id);
        break;
      case Op::InsertVoucher:
        op.id = m.nextId++;
        op.number = int32_t(random() % 400);  // many equal stamps
        op.text = std::string(random() % 40, 'r');
        m.vouchers[op.id] = {op.number, op.text};
        break;
      case Op::UpdateVoucher:
        if (m.vouchers.empty()) continue;
        op.id = pickId(m.vouchers, random);
        op.number = random() % 2 ? int32_t(random() % 400) : m.vouchers[op.id].stamp;
        op.text = std::string(random() % 40, 'u');
        m.vouchers[op.id] = {op.number, op.text};
        break;
      case Op::RemoveVoucher:
        if (m.vouchers.empty()) continue;
        op.id = pickId(m.vouchers, random);
        m.vouchers.erase(op.id);
        break;
    }
    txn.ops.push_back(op);
  }
  return txn;
}

class TableModel : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
    rebuildOids();
  }

  void rebuildOids() {
    goodsOids.clear();
    voucherOids.clear();
    for (oid_t oid : chain(goodsTable.get())) {
      Goods g;
      dbFetchRecord(*db, goodsTable.get(), oid, &g);
      goodsOids[g.id] = oid;
    }
    for (oid_t oid : chain(voucherTable.get())) {
      Voucher v;
      dbFetchRecord(*db, voucherTable.get(), oid, &v);
      voucherOids[v.id] = oid;
    }
  }

  void apply(const Op& op) {
    switch (op.kind) {
      case Op::InsertGoods:
        goodsOids[op.id] = insertGoods(op.text.c_str(), op.number, op.id);
        break;
      case Op::UpdateGoods: {
        Goods g;
        dbFetchRecord(*db, goodsTable.get(), goodsOids.at(op.id), &g);
        g.barcode = op.text.c_str();
        g.quantity = op.number;
        dbUpdateRecord(*db, goodsOids.at(op.id), goodsTable.get(), &g);
        break;
      }
      case Op::RemoveGoods:
        dbRemoveRecord(*db, goodsTable.get(), goodsOids.at(op.id));
        goodsOids.erase(op.id);
        break;
      case Op::InsertVoucher:
        voucherOids[op.id] = insertVoucher(op.number, op.id, op.text.c_str());
        break;
      case Op::UpdateVoucher: {
        Voucher v;
        dbFetchRecord(*db, voucherTable.get(), voucherOids.at(op.id), &v);
        v.transDate = dbDateTime(time_t(op.number));
        v.remark = op.text.c_str();
        dbUpdateRecord(*db, voucherOids.at(op.id), voucherTable.get(), &v);
        break;
      }
      case Op::RemoveVoucher:
        dbRemoveRecord(*db, voucherTable.get(), voucherOids.at(op.id));
        voucherOids.erase(op.id);
        break;
    }
  }

  // Runs one transaction and returns whether it committed.
  bool run(const Transaction& txn) {
    db->lock();
    for (const Op& op : txn.ops) apply(op);
    if (txn.commit) {
      db->commit();
    } else {
      db->rollback();
      db->lock();
      rebuildOids();
      db->commit();
    }
    return txn.commit;
  }

  // The stored tables as a model (nextId aside).
  Model stored() {
    Model m;
    for (oid_t oid : chain(goodsTable.get())) {
      Goods g;
      dbFetchRecord(*db, goodsTable.get(), oid, &g);
      m.goods[g.id] = {g.barcode, g.quantity};
    }
    for (oid_t oid : chain(voucherTable.get())) {
      Voucher v;
      dbFetchRecord(*db, voucherTable.get(), oid, &v);
      m.vouchers[v.id] = {v.transDate.getStamp(), v.remark};
    }
    return m;
  }
  static Model withoutCounter(Model m) {
    m.nextId = 0;
    return m;
  }

  // Every row exactly once in each index, and the tree in key order.
  void checkIndices() {
    std::vector<oid_t> goods = chain(goodsTable.get());
    size_t found = 0;
    std::set<std::string> codes;
    for (oid_t oid : goods) {
      Goods g;
      dbFetchRecord(*db, goodsTable.get(), oid, &g);
      std::vector<oid_t> hits = findBarcode(g.barcode);
      ASSERT_EQ(std::count(hits.begin(), hits.end(), oid), 1) << "goods " << oid;
      if (codes.insert(g.barcode).second) found += hits.size();
    }
    EXPECT_EQ(found, goods.size());  // no stale items under any stored key

    std::vector<oid_t> walked;
    dbFieldDescriptor* stamp = voucherTable->findField("transDate.stamp");
    dbSearchContext ctx;
    ctx.type = stamp->dbType;
    ctx.sizeofType = stamp->dbSize;
    ctx.offs = stamp->dbOffset;
    ctx.accept = [&](oid_t oid) { walked.push_back(oid); return true; };
    dbDatabaseSpace space(*db);
    dbTreeIndex::walkAscending(space, stamp->treeIndex, ctx);
    std::vector<oid_t> rows = chain(voucherTable.get());
    ASSERT_EQ(walked.size(), rows.size());
    std::vector<oid_t> a = walked, b = rows;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    int32_t last = INT32_MIN;
    for (oid_t oid : walked) {
      Voucher v;
      dbFetchRecord(*db, voucherTable.get(), oid, &v);
      EXPECT_LE(last, v.transDate.getStamp());
      last = v.transDate.getStamp();
    }
  }

  void verify(const Model& model) {
    db->lock();
    EXPECT_TRUE(withoutCounter(stored()) == withoutCounter(model));
    checkIndices();
    db->commit();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }

  std::map<int32_t, oid_t> goodsOids, voucherOids;
};

TEST_F(TableModel, CommitsAndRollbacks) {
  const uint32_t seed = 17;
  Model model;
  for (uint32_t t = 0; t < 200; ++t) {
    Transaction txn = makeTransaction(seed, t, model);
    if (run(txn)) model = txn.after;
    verify(model);
    if (HasFailure()) return;
  }
}

// Set in a killed child: the crash-point call at which it dies.
int crashCountdown = -1;
void crashAtCountdown(const char*) {
  if (crashCountdown >= 0 && crashCountdown-- == 0) raise(SIGKILL);
}

TEST_F(TableModel, CrashesLoseOnlyTheCutTransaction) {
  const uint32_t seed = 29;
  Model model;
  uint32_t next = 0;
  std::mt19937 random(5);
  for (int round = 0; round < 14; ++round) {
    closeDatabase();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    int countdown = int(random() % 60);
    bool timed = round % 2 == 1;
    int killAfter = 1 + int(random() % 12);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      if (!timed) {
        crashCountdown = countdown;
        dbDatabase::crashPointHook = &crashAtCountdown;
      }
      openDatabase();
      rebuildOids();
      Model m = model;
      for (uint32_t t = next;; ++t) {
        Transaction txn = makeTransaction(seed, t, m);
        if (run(txn)) m = txn.after;
        if (write(fds[1], &t, sizeof t) != sizeof t) _exit(3);
        if (t > next + 200) _exit(0);
      }
    }
    close(fds[1]);
    std::vector<uint32_t> done;
    uint32_t t;
    while (read(fds[0], &t, sizeof t) == sizeof t) {
      done.push_back(t);
      if (timed && int(done.size()) == killAfter) {
        usleep(useconds_t(random() % 3000));
        kill(child, SIGKILL);
      }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

    // Replay what the child finished, then the cut one: wholly there or not.
    for (uint32_t d : done) {
      ASSERT_EQ(d, next);
      Transaction txn = makeTransaction(seed, next++, model);
      if (txn.commit) model = txn.after;
    }
    Transaction cut = makeTransaction(seed, next++, model);
    openDatabase();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
    db->lock();
    Model found = withoutCounter(stored());
    db->commit();
    if (cut.commit && found == withoutCounter(cut.after)) {
      model = cut.after;
    } else {
      model.nextId = cut.after.nextId;  // ids of a lost transaction are not reused
      ASSERT_TRUE(found == withoutCounter(model)) << "round " << round;
    }
    db->lock();
    rebuildOids();
    db->commit();
    verify(model);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace varnel::test
