// Request 6: insert. One new record of any business kind; documents are
// numbered from their branch's counter and change the stock of every product
// they name, all in the request's one transaction.
//
// The whole payload is read and every object id in it checked before
// anything is stored, so a refusal for a missing record changes nothing. A
// document of more item lines than ServerOperations::documentLineLimit is
// refused before its lines are read; goods out and transfers take at least
// one unit a line, and a product names each branch once in its stock lines.
// A stock figure the request would push past the int32 range refuses it,
// undone, with the session kept. A branch, category, employee or product
// past its kind's count bound is refused (count_bounds_check.h). A refusal
// for any other cause than the one the client names by itself (a name, login
// id or barcode in use) carries a text that says why. The
// session says who acts: a document's, a product's or a correction's
// employee and a message's sender are the logged-in employee, whatever the
// payload says, and a new document is never born voided.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/operations/branch_counters.h"
#include "server/operations/exchange.h"
#include "engine286/cursor.h"
#include "engine286/oid_table_map.h"
#include "engine286/schema.h"
#include "engine286/stored_fields.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "records/record_tables.h"
#include "server/operations/greatest_product_id.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/password_hash.h"
#include "server/operations/record_lookup.h"
#include "server/operations/record_rules.h"
#include "server/operations/rights.h"
#include "server/operations/server_operations.h"
#include "server/operations/stock_lines.h"
#include "server/operations/stored_space.h"
#include "server/operations/text_bounds_check.h"
#include "server/operations/count_bounds_check.h"
#include "engine286/exception.h"

namespace varnel {

namespace {

const char* const kNoSupplierOrBranch = "找不到供應商或分店.";
const char* const kNoBranchOrPayment = "找不到分店或付款方式.";
const char* const kNoProduct = "找不到貨品.";
const char* const kNotEnoughStock = " 沒有足夠庫存";
const char* const kNumbersUsedUp = "分店的單據編號已用完, 請先修改分店的單據編號.";
const char* const kTooManyLinesBefore = "單據項目太多 (最多 ";
const char* const kTooManyLinesAfter = " 項).";
const char* const kQuantityBelowOne = "項目數量必須大於 0.";

// The branch's next number for the counter is one a document can take (a
// counter set by hand to the last int32 would overflow).
bool numberLeft(dbReference<Branch> branch, int32_t Branch::*counter) {
  tarvoCursor<Branch> branches(dbCursorForUpdate);
  Branch* b = branches.at(branch);
  return b != nullptr && counterInRange(b->*counter);
}

// The document's item lines; nothing, with the lines left unread, when there
// are more than `limit` (0: no limit).
template <class Item>
std::optional<std::vector<Item>> readItems(Exchange& x, int limit) {
  int32_t n = x.in.getCount(kItemLineWireSize);
  if (limit > 0 && n > limit) return std::nullopt;
  std::vector<Item> items(static_cast<size_t>(n));
  for (Item& item : items) readRecord(item, x.in);
  return items;
}

template <class Item>
bool allProductsExist(const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (!isRecord(item.product)) return false;
  }
  return true;
}

// Goods out and transfers take stock away: a line of less than one unit
// would add where it should take, past the check that stock suffices.
template <class Item>
bool eachTakesAtLeastOne(const std::vector<Item>& items) {
  for (const Item& item : items) {
    if (item.quantity < 1) return false;
  }
  return true;
}

// The bound of a product's first stock line (0 when it has none), read in
// place: a branch insert asks it of every product.
class FirstLineBound {
 public:
  explicit FirstLineBound(dbDatabase& db)
      : db(db),
        table(dbFindBoundTable(db, BranchInfo::dbTableName)),
        map(dbOidTableMap::of(db)),
        bound(table, "bound", dbFieldInt4) {}

  int32_t of(const Product& p) const {
    if (p.branchInfos.length() == 0) return 0;
    oid_t first = p.branchInfos[0].getOid();
    return map.belongsTo(first, table) ? bound.int4(db.getRow(first)) : 0;
  }

 private:
  dbDatabase& db;
  dbTableDescriptor* table;  // BranchInfo's, as bound to db
  dbOidTableMap& map;
  dbStoredField bound;
};

void refuse(Exchange& x) { x.out.putInt(protocol::kRefused); }

void refuse(Exchange& x, const std::string& text) {
  x.out.putInt(protocol::kRefused);
  x.out.putText(text.c_str());
}

// One insert request: each method reads its kind's payload from the
// connection, checks rights and object ids, applies the kind's rule, stores
// and writes the reply. REQUIRES: the exclusive database lock is held.
class Inserter {
 public:
  Inserter(ServerOperations& ops, Exchange& x, int32_t actor, const EmployeeRights& rights)
      : ops(ops), x(x), actor(actor), rights(rights) {}

  void branch() {
    Branch b;
    readRecord(b, x.in);
    if (refuseOverlongText(b, x)) return;
    if (!rights.mayMaintainBranches()) return refuse(x, big5(kNoRightText));
    if (!countersInRange(b)) return refuse(x, big5(kCountersOutOfRangeText));
    if (refuseAtCountBound<Branch>(ops.mostBranches, x)) return;
    if (!rules::checkNewAndGenerateId(b, ops.idTextPool)) return refuse(x);  // the name is in use
    dbReference<Branch> ref(oid_t(storeWithOwnOid(b)));
    x.out.putInt(b.oid);
    // Every product gets a line for the new branch.
    tarvoCursor<Product> products(dbCursorForUpdate);
    if (products.selectAll() == 0) return;
    FirstLineBound firstBound(*products.getDatabase());
    for (Product* p = products.get(); p != nullptr; p = products.next()) {
      BranchInfo line;
      line.branch = ref;
      line.quantity = 0;
      line.bound = firstBound.of(*p);
      p->branchInfos.append(insert(line));
      p->version = nextVersion(p->version);
      products.update();
    }
  }

  void employee() {
    Employee e;
    readRecord(e, x.in);
    if (refuseOverlongText(e, x)) return;
    if (!rights.mayMaintainEmployees()) return refuse(x, big5(kNoRightText));
    if (!isNullOrRecord(e.branch)) return refuse(x, big5(rules::kNoBranchText));
    if (refuseAtCountBound<Employee>(ops.mostEmployees, x)) return;
    if (!rules::canInsert(e)) return refuse(x);  // the login id is in use
    std::string hashed = x.passwordAhead.hashOf(e.password);
    e.password = hashed.c_str();
    e.messageDate = ops.now();
    x.out.putInt(storeWithOwnOid(e));
  }

  void product() {
    Product p;
    readRecord(p, x.in);
    int32_t n = x.in.getCount(kBranchInfoWireSize);
    std::vector<BranchInfo> lines(static_cast<size_t>(n));
    for (BranchInfo& line : lines) readRecord(line, x.in);
    if (refuseOverlongText(p, x)) return;
    if (!rights.mayInsertProduct()) return refuse(x, big5(kNoRightText));
    if (!eachBranchOnceAndStored(lines)) return refuse(x, big5(kStockLineBranchesText));
    if (!isRecord(p.category)) return refuse(x, big5(rules::kNoCategoryText));
    if (refuseAtCountBound<Product>(ops.mostProducts, x)) return;
    p.employee = dbReference<Employee>(oid_t(actor));
    if (!rules::checkNewAndGenerateId(p, ops.idTextPool)) return refuse(x);  // the barcode is in use
    for (const BranchInfo& line : lines) p.branchInfos.append(insert(line));
    p.lastUpdate = ops.now();
    int32_t oid = storeWithOwnOid(p);
    rules::productIdInserted(p.id, oid_t(oid));
    ops.productOrder().changed(oid_t(oid), std::nullopt);  // its place in the list
    x.out.putInt(oid);
  }

  void category() {
    ProductCategory category;
    readRecord(category, x.in);
    if (refuseOverlongText(category, x)) return;
    if (!rights.mayMaintainCategories()) return refuse(x, big5(kNoRightText));
    if (refuseAtCountBound<ProductCategory>(ops.mostCategories, x)) return;
    if (!rules::checkNewAndGenerateId(category, ops.idTextPool)) return refuse(x);  // the name is in use
    x.out.putInt(storeWithOwnOid(category));
  }

  void message() {
    EmpMsg m;
    readRecord(m, x.in);
    // A session whose employee was deleted meanwhile sends nothing.
    if (!rights.exists || !isNullOrRecord(m.to)) return refuse(x);
    if (refuseOverlongText(m, x)) return;
    if (ops.database().getHeader()->fileSize >= ops.messageSpaceLimit) return refuse(x, big5(kNoSpaceText));
    if (!withinMessageBudget(actor, ops.messageBudget(), 1, int64_t(std::strlen(m.message)))) {
      return refuse(x, messageBudgetRefusal(ops.messageBudget()));
    }
    m.from = dbReference<Employee>(oid_t(actor));
    m.transDate = ops.now();
    x.out.putInt(storeWithOwnOid(m));
    tarvoCursor<Employee> sender(dbCursorForUpdate);
    Employee* e = sender.at(m.from);
    dbCheck(e != nullptr);
    e->messageDate = m.transDate;
    sender.update();
  }

  void stock() {
    Stock s;
    readRecord(s, x.in);
    s.employee = dbReference<Employee>(oid_t(actor));
    s.cancel = false;
    if (!rights.mayCorrectStock() || !rules::applyStock(s)) return refuse(x);
    x.out.putInt(storeWithOwnOid(s));
  }

  void goodsIn() {
    PO doc;
    readRecord(doc, x.in);
    std::optional<std::vector<PItem>> lines = readItems<PItem>(x, ops.documentLineLimit);
    if (!lines) return tooManyLines();
    if (refuseOverlongText(doc, x)) return;
    const std::vector<PItem>& items = *lines;
    if (!rights.mayInsertDocument(kGoodsIn)) return refuse(x, big5(kNoRightText));
    if (!isRecord(doc.branch)) return refuse(x, big5(kNoSupplierOrBranch));
    if (!allProductsExist(items)) return refuse(x, big5(kNoProduct));
    if (!numberLeft(doc.branch, &Branch::poId)) return refuse(x, big5(kNumbersUsedUp));
    doc.employee = dbReference<Employee>(oid_t(actor));
    doc.cancel = false;
    std::string prefix;
    dbCheck(rules::takeNumber(doc, &prefix));
    dbCheck(rules::moveStock(doc, items, rules::StockDirection::kApply));
    for (const PItem& item : items) doc.pItems.append(insert(item));
    doc.transDate = ops.now();
    doc.payDate = dbDateTime(time_t(0));
    x.out.putInt(storeWithOwnOid(doc));
    x.out.putText((prefix + std::to_string(doc.id)).c_str());
  }

  void goodsOut() {
    SO doc;
    readRecord(doc, x.in);
    std::optional<std::vector<SItem>> lines = readItems<SItem>(x, ops.documentLineLimit);
    if (!lines) return tooManyLines();
    if (refuseOverlongText(doc, x)) return;
    const std::vector<SItem>& items = *lines;
    if (!rights.mayInsertDocument(kGoodsOut)) return refuse(x, big5(kNoRightText));
    if (!isRecord(doc.branch)) return refuse(x, big5(kNoBranchOrPayment));
    if (!allProductsExist(items)) return refuse(x, big5(kNoProduct));
    if (!eachTakesAtLeastOne(items)) return refuse(x, big5(kQuantityBelowOne));
    if (!numberLeft(doc.branch, &Branch::soId)) return refuse(x, big5(kNumbersUsedUp));
    doc.employee = dbReference<Employee>(oid_t(actor));
    doc.cancel = false;
    std::string prefix;
    dbCheck(rules::takeNumber(doc, &prefix));
    dbReference<Product> shortOf;
    if (!rules::moveStock(doc, items, rules::StockDirection::kApply, &shortOf)) return shortage(shortOf);
    for (const SItem& item : items) doc.items.append(insert(item));
    doc.transDate = ops.now();
    x.out.putInt(storeWithOwnOid(doc));
    x.out.putInt(doc.transDate.getStamp());
    x.out.putText((prefix + std::to_string(doc.id)).c_str());
  }

  void transfer() {
    Shift doc;
    readRecord(doc, x.in);
    std::optional<std::vector<ShItem>> lines = readItems<ShItem>(x, ops.documentLineLimit);
    if (!lines) return tooManyLines();
    const std::vector<ShItem>& items = *lines;
    if (!rights.mayInsertDocument(kTransfer)) return refuse(x, big5(kNoRightText));
    if (!isRecord(doc.from) || !isRecord(doc.to) || doc.from == doc.to) return refuse(x, big5(kNoBranchOrPayment));
    if (!allProductsExist(items)) return refuse(x, big5(kNoProduct));
    if (!eachTakesAtLeastOne(items)) return refuse(x, big5(kQuantityBelowOne));
    if (!numberLeft(doc.from, &Branch::shiftId)) return refuse(x, big5(kNumbersUsedUp));
    doc.employee = dbReference<Employee>(oid_t(actor));
    doc.cancel = false;
    std::string prefix;
    dbCheck(rules::takeNumber(doc, &prefix));
    dbReference<Product> shortOf;
    if (!rules::moveStock(doc, items, rules::StockDirection::kApply, &shortOf)) return shortage(shortOf);
    for (const ShItem& item : items) doc.items.append(insert(item));
    doc.transDate = ops.now();
    x.out.putInt(storeWithOwnOid(doc));
    x.out.putText((prefix + std::to_string(doc.id)).c_str());
  }

 private:
  // Refuses a document of more lines than one may carry: it would be stored,
  // and voided, under the lock every other client waits for.
  void tooManyLines() {
    std::string limit = InsertThousandsSeparators(std::to_string(ops.documentLineLimit.load()));
    refuse(x, big5(kTooManyLinesBefore) + limit + big5(kTooManyLinesAfter));
  }

  // Refuses a document whose product has not enough stock at the branch: the
  // lines changed before it, the number taken and everything else this
  // request did are undone by the dispatch loop's rollback, before the reply
  // goes out.
  void shortage(dbReference<Product> product) {
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* p = products.at(product);
    refuse(x, std::string(p != nullptr ? p->name : "") + big5(kNotEnoughStock));
    x.outcome = RequestOutcome::kRollback;
  }

  ServerOperations& ops;
  Exchange& x;
  int32_t actor;                 // the logged-in employee
  const EmployeeRights& rights;  // read fresh for this request
};

// Runs the kind's insert; any other kind gets no reply.
void insertKind(Inserter& inserter, std::string_view kind) {
  if (kind == kinds::kBranch) {
    inserter.branch();
  } else if (kind == kinds::kEmployee) {
    inserter.employee();
  } else if (kind == kinds::kProduct) {
    inserter.product();
  } else if (kind == kinds::kProductCategory) {
    inserter.category();
  } else if (kind == kinds::kEmpMsg) {
    inserter.message();
  } else if (kind == kinds::kStock) {
    inserter.stock();
  } else if (kind == kinds::kPO) {
    inserter.goodsIn();
  } else if (kind == kinds::kSO) {
    inserter.goodsOut();
  } else if (kind == kinds::kShift) {
    inserter.transfer();
  }
}

}  // namespace

void hashInsertedPasswordAhead(Exchange& x) {
  PayloadReader in = x.in;
  try {
    if (std::string_view(in.getText()) != kinds::kEmployee) return;
    Employee e;
    readRecord(e, in);
    x.passwordAhead.prepare(e.password);
  } catch (const ProtocolError&) {
    // The handler meets it under the lock, as it always did.
  }
}

bool insertRequest(ServerOperations& ops, Exchange& x) {
  std::string_view kind = x.in.getText();
  tarvoDatabase& db = ops.database();
  db.lock();
  int32_t actor = x.employeeOid();
  EmployeeRights rights = readRights(actor);
  Inserter inserter(ops, x, actor, rights);
  try {
    insertKind(inserter, kind);
  } catch (const rules::QuantityOutOfRange&) {
    // A stock figure would leave its range: the request is undone and
    // refused, the session goes on.
    x.outcome = RequestOutcome::kRollback;
    x.out.clear();
    refuse(x, big5(rules::kQuantityOutOfRangeText));
  }
  return true;
}

}  // namespace varnel
