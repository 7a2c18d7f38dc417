// Request 9: paged list. The rows of a list form: whole lists of branches,
// categories, employees and one document's item lines, and pages of products,
// documents, stock corrections and staff messages.
//
// The filter staff typed is confined (client_condition.h) and joined to the
// server's own restrictions, so no filter reaches past them. The message list
// is always the session's employee's. A reference that names no record shows
// as an empty text instead of failing the whole list.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/operations/exchange.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "server/operations/client_condition.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/product_order.h"
#include "server/operations/record_lookup.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

const char* const kEverybody = "所有";
const char* const kVoided = "是";
const char* const kActive = "否";

std::string oidText(int32_t oid) { return std::to_string(oid); }
std::string amount(double quantity) { return FormatAmount(quantity); }

// Appends " and (" condition ")" when there is a condition; false when it is
// refused (the caller then selects nothing).
bool joinCondition(dbQuery& query, const std::optional<std::string>& condition) {
  if (!condition) return false;
  if (!condition->empty()) query.appendText(" and (").appendText(*condition).appendText(")");
  return true;
}

// Sums the quantities of the item lines, as the list shows them.
template <class Item>
double sumOf(const dbArray<dbReference<Item>>& items) {
  tarvoCursor<Item> cursor(dbCursorForUpdate);
  double sum = 0;
  for (int32_t i = 0; i < items.length(); i++) {
    if (Item* item = cursor.at(items[i])) sum += item->quantity;
  }
  return sum;
}

// Number = the branch's current prefix and the document's number.
std::string numberOf(dbReference<Branch> branch, int32_t id, const char* Branch::*prefix) {
  tarvoCursor<Branch> branches(dbCursorForUpdate);
  Branch* b = findRecord(branches, int32_t(branch.getOid()));
  return (b != nullptr ? std::string(b->*prefix) : std::string()) + std::to_string(id);
}

// One list request. REQUIRES: the exclusive database lock is held.
class Lister {
 public:
  Lister(ServerOperations& ops, Exchange& x, ProductNameOrder& productOrder)
      : ops(ops), x(x), productOrder(productOrder) {}

  void branches() {
    tarvoCursor<Branch> cursor(dbCursorForUpdate);
    int n = cursor.selectAll();
    x.out.putInt(n);
    if (n == 0) return;
    for (Branch* b = cursor.get(); b != nullptr; b = cursor.next()) {
      x.out.putInt(b->oid);
      x.out.putText(b->id);
      x.out.putText(b->name);
    }
  }

  void categories() {
    tarvoCursor<ProductCategory> cursor(dbCursorForUpdate);
    dbQuery query("order by id");
    int n = cursor.select(query);
    x.out.putInt(n);
    if (n == 0) return;
    for (ProductCategory* r = cursor.get(); r != nullptr; r = cursor.next()) {
      x.out.putInt(r->oid);
      x.out.putText(r->id);
      x.out.putText(r->name);
    }
  }

  void employees() {
    std::optional<std::string> condition = confineCondition(x.in.getText(), LeadingAnd::None);
    tarvoCursor<Employee> cursor(dbCursorForUpdate);
    int n = 0;
    if (condition && condition->empty()) {
      n = cursor.selectAll();
    } else if (condition) {
      dbQuery query;
      query.appendText("(").appendText(*condition).appendText(")");
      n = cursor.select(query);
    }
    x.out.putInt(n);
    if (n > 0) {
      for (Employee* e = cursor.get(); e != nullptr; e = cursor.next()) {
        x.out.putInt(e->oid);
        x.out.putText(e->id);
        x.out.putText(e->branch.isNull() ? big5(kEverybody).c_str() : branchName(e->branch).c_str());
        x.out.putText(e->name);
      }
    }
    x.out.putText("");
  }

  void products() {
    int32_t selector = x.in.getInt();
    std::optional<std::string> condition = confineCondition(x.in.getText(), LeadingAnd::None);
    int32_t start = x.in.getInt();
    // S above 0 names the branch, S below 0 names branch -S, 0 the total.
    int64_t branchOid = selector < 0 ? -int64_t(selector) : int64_t(selector);
    dbReference<Branch> branch(oid_t(branchOid <= INT32_MAX ? branchOid : 0));
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    auto row = [&](Product& p) {
      x.out.putText(oidText(p.oid).c_str());
      x.out.putText(p.barcode);
      x.out.putText(p.id);
      x.out.putText(p.name);
      int32_t stock = 0;  // no line for the branch: 0
      if (selector == 0) {
        stock = p.quantity;
      } else if (BranchInfo* line = firstLineForBranch(p, branch, lines)) {
        stock = line->quantity;
      }
      x.out.putText(std::to_string(stock).c_str());
    };
    tarvoCursor<Product> cursor(dbCursorForUpdate);
    if (condition && condition->empty()) {
      // Unfiltered, the usual case: one page of the kept order.
      const std::vector<oid_t>& ids = productOrder.ids();
      int n = int(ids.size());
      x.out.putInt(n);
      int end = int(std::min<int64_t>(n, int64_t(std::max(start, int32_t(0))) + pageSize()));
      for (int i = std::max(start, int32_t(0)); i < end; i++) {
        if (Product* p = cursor.at(dbReference<Product>(ids[size_t(i)]))) row(*p);
      }
      x.out.putText("");
      return;
    }
    const std::vector<oid_t>* kept = condition ? &productOrder.ids() : nullptr;
    if (kept != nullptr && productOrder.namesUnique()) {
      // Filtered with unique names: the kept order restricted to the
      // filter's selection, the same rows without the sort.
      const std::vector<oid_t>& ids = *kept;
      std::vector<bool> selected;
      dbQuery filter;
      filter.appendText("(").appendText(*condition).appendText(")");
      int n = cursor.select(filter);
      tarvoAnyCursor& walk = cursor;  // the ids alone, no record fetched
      if (n > 0) {
        do {
          oid_t id = walk.currentId();
          if (id >= selected.size()) selected.resize(size_t(id) + 1);
          selected[id] = true;
        } while (walk.next());
      }
      x.out.putInt(n);
      int32_t skip = std::max(start, int32_t(0));
      int written = 0;
      for (size_t i = 0; i < ids.size() && written < pageSize() && skip < n; i++) {
        if (ids[i] >= selected.size() || !selected[ids[i]]) continue;
        if (skip > 0) {
          skip--;
          continue;
        }
        if (Product* p = cursor.at(dbReference<Product>(ids[i]))) row(*p);
        written++;
      }
      x.out.putText("");
      return;
    }
    dbQuery query;
    if (condition) query.appendText("(").appendText(*condition).appendText(")");
    query.appendText(" order by name");
    int n = condition ? cursor.select(query) : 0;
    page(cursor, n, start, row);
  }

  void goodsIn() {
    documents<PO>([&](PO& doc) {
      x.out.putText(numberOf(doc.branch, doc.id, &Branch::po).c_str());
      x.out.putText(mark(doc.cancel));
      x.out.putText(amount(sumOf(doc.pItems)).c_str());
    });
  }

  void goodsOut() {
    documents<SO>([&](SO& doc) {
      x.out.putText(numberOf(doc.branch, doc.id, &Branch::so).c_str());
      x.out.putText(mark(doc.cancel));
      x.out.putText(amount(sumOf(doc.items)).c_str());
    });
  }

  void transfers() {
    documents<Shift>([&](Shift& doc) {
      x.out.putText(numberOf(doc.from, doc.id, &Branch::shift).c_str());
      x.out.putText(branchName(doc.from).c_str());
      x.out.putText(branchName(doc.to).c_str());
      x.out.putText(mark(doc.cancel));
      x.out.putText(amount(sumOf(doc.items)).c_str());
    });
  }

  void corrections() {
    tarvoCursor<Product> products(dbCursorForUpdate);
    documents<Stock>([&](Stock& doc) {
      x.out.putText(branchName(doc.branch).c_str());
      Product* p = findRecord(products, int32_t(doc.product.getOid()));
      x.out.putText(p != nullptr ? p->id : "");
      x.out.putText(p != nullptr ? p->name : "");
      x.out.putText(mark(doc.cancel));
      x.out.putText(amount(doc.quantity).c_str());
    });
  }

  // "PItem", "SItem" and "ShItem": the lines of one document; "ShItem" puts
  // the amount before the name.
  template <class Doc, class Item>
  void itemLines(dbArray<dbReference<Item>> Doc::*items, bool amountBeforeName) {
    int32_t oid = x.in.getInt();
    tarvoCursor<Doc> docs(dbCursorForUpdate);
    if (Doc* doc = findRecord(docs, oid)) {
      tarvoCursor<Item> lines(dbCursorForUpdate);
      tarvoCursor<Product> products(dbCursorForUpdate);
      const dbArray<dbReference<Item>>& refs = doc->*items;
      for (int32_t i = 0; i < refs.length(); i++) {
        Item* item = lines.at(refs[i]);
        if (item == nullptr) continue;
        Product* p = findRecord(products, int32_t(item->product.getOid()));
        x.out.putText(oidText(int32_t(item->product.getOid())).c_str());
        x.out.putText(p != nullptr ? p->barcode : "");
        x.out.putText(p != nullptr ? p->id : "");
        if (amountBeforeName) x.out.putText(amount(item->quantity).c_str());
        x.out.putText(p != nullptr ? p->name : "");
        if (!amountBeforeName) x.out.putText(amount(item->quantity).c_str());
      }
    }
    x.out.putText("");
  }

  // The session's employee's messages: with those to everybody when the
  // selector is above 0. Listing marks them read.
  void messages(int32_t reader) {
    int32_t selector = x.in.getInt();
    int32_t from = x.in.getInt();
    int32_t till = x.in.getInt();
    std::optional<std::string> condition = confineCondition(x.in.getText(), LeadingAnd::Expected);
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    Employee* me = findRecord(employees, reader);
    if (me == nullptr) return x.out.putInt(0);
    me->messageDate = dbDateTime::current();
    employees.update();
    int32_t start = x.in.getInt();

    dbReference<Employee> ref(oid_t{oid_t(reader)});
    dbQuery query;
    query.addFragment(dbDateTimeFragments::betweenFragment("transDate", &from, &till));
    query.appendText(" and (from=").addReference(&ref);
    if (selector > 0) query.appendText(" or to=null");
    query.appendText(" or to=").addReference(&ref).appendText(")");
    bool allowed = joinCondition(query, condition);
    query.appendText(" order by").addFragment(dbDateTimeFragments::descFragment("transDate"));
    tarvoCursor<EmpMsg> cursor(dbCursorForUpdate);
    int n = allowed ? cursor.select(query) : 0;
    page(cursor, n, start, [&](EmpMsg& m) {
      x.out.putText(oidText(m.oid).c_str());
      x.out.putInt(m.transDate.getStamp());
      x.out.putText(employeeName(m.from).c_str());
      x.out.putText(m.to.isNull() ? big5(kEverybody).c_str() : employeeName(m.to).c_str());
      std::string_view text = m.message;
      size_t lineEnd = text.find('\n');
      x.out.putText(std::string(text.substr(0, lineEnd == std::string_view::npos ? text.size() : lineEnd + 1)).c_str());
    });
    // Who is logged in now.
    for (const SessionRow& row : ops.sessions().rows()) {
      x.out.putText(oidText(row.employeeOid).c_str());
      x.out.putText(row.name.c_str());
    }
    x.out.putText("");
  }

 private:
  int pageSize() const { return std::max(ops.listPageSize.load(), 1); }

  static const char* mark(bool cancel) {
    static const std::string voided = big5(kVoided), active = big5(kActive);
    return cancel ? voided.c_str() : active.c_str();
  }

  // count, the rows of one page from `start` (below 0: 0), then "".
  template <class T, class Row>
  void page(tarvoCursor<T>& cursor, int n, int32_t start, Row row) {
    x.out.putInt(n);
    start = std::max(start, int32_t(0));
    if (start < n) {
      int written = 0;
      for (T* r = cursor.seek(start); r != nullptr && written < pageSize(); r = cursor.next(), written++) row(*r);
    }
    x.out.putText("");
  }

  // The documents of a time range, newest first: t oid text, i transDate and
  // the kind's own columns.
  template <class Doc, class Columns>
  void documents(Columns columns) {
    int32_t from = x.in.getInt();
    int32_t till = x.in.getInt();
    std::optional<std::string> condition = confineCondition(x.in.getText(), LeadingAnd::Expected);
    int32_t start = x.in.getInt();
    dbQuery query;
    query.addFragment(dbDateTimeFragments::betweenFragment("transDate", &from, &till));
    bool allowed = joinCondition(query, condition);
    query.appendText(" order by").addFragment(dbDateTimeFragments::descFragment("transDate"));
    tarvoCursor<Doc> cursor(dbCursorForUpdate);
    int n = allowed ? cursor.select(query) : 0;
    page(cursor, n, start, [&](Doc& doc) {
      x.out.putText(oidText(doc.oid).c_str());
      x.out.putInt(doc.transDate.getStamp());
      columns(doc);
    });
  }

  ServerOperations& ops;
  Exchange& x;
  ProductNameOrder& productOrder;  // the unfiltered product order, kept between requests
};

}  // namespace

bool listRequest(ServerOperations& ops, Exchange& x, ProductNameOrder& productOrder) {
  std::string_view kind = x.in.getText();
  ops.database().lock();
  Lister lister(ops, x, productOrder);
  if (kind == "Branch") {
    lister.branches();
  } else if (kind == "ProductCategory") {
    lister.categories();
  } else if (kind == "Employee") {
    lister.employees();
  } else if (kind == "Product") {
    lister.products();
  } else if (kind == "PO") {
    lister.goodsIn();
  } else if (kind == "SO") {
    lister.goodsOut();
  } else if (kind == "Shift") {
    lister.transfers();
  } else if (kind == "Stock") {
    lister.corrections();
  } else if (kind == "PItem") {
    lister.itemLines<PO, PItem>(&PO::pItems, false);
  } else if (kind == "SItem") {
    lister.itemLines<SO, SItem>(&SO::items, false);
  } else if (kind == "ShItem") {
    lister.itemLines<Shift, ShItem>(&Shift::items, true);
  } else if (kind == "EmpMsg") {
    lister.messages(x.employeeOid());
  } else {
    x.out.putText("");
  }
  return true;
}

}  // namespace varnel
