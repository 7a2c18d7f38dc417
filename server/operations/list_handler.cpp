// Request 9: paged list. The rows of a list form: whole lists of branches,
// categories, employees and one document's item lines, and pages of products,
// documents, stock corrections and staff messages.
//
// Runs under the shared lock, beside other reads and reports: it stores
// nothing. Listing one's messages marks them read; the time is noted in
// ServerOperations::readMarks(), which the unread count reads at once and the
// next writer stores.
//
// The filter staff typed is confined (client_condition.h), compiled on its
// own against the list's table, and only then joined to the server's own
// restrictions, so no filter reaches past them. A filter whose compiled form
// reads an employee field the reader may not see (hidden_fields.h) is
// refused like one that does not compile, and logged. The filter's own
// selection evaluates under the evaluation budget
// (ServerOperations::listEvaluationBudgetMs); nothing else the request does
// counts against it. A filter that spends it, or that fails on a record while
// it runs, is answered -2 with a text that says the search was stopped (so no
// one reads it as "nothing found"), and the log says why. The message list
// is always the session's employee's. A reference that names no record shows
// as an empty text instead of failing the whole list. Every text goes out
// within its bound (sent_texts.h), and a page holds at most kMostPageRows
// rows whatever the rows-per-page setting, so a page fits what a client
// takes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/operations/exchange.h"
#include "engine286/evaluation_budget.h"
#include "engine286/exception.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "protocol/list_rows.h"
#include "protocol/record_kinds.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "server/operations/client_condition.h"
#include "server/operations/handlers.h"
#include "server/operations/hidden_fields.h"
#include "server/operations/list_refusals.h"
#include "server/operations/log_text.h"
#include "server/operations/login_session.h"
#include "server/operations/product_order.h"
#include "server/operations/record_lookup.h"
#include "server/operations/rights.h"
#include "server/operations/sent_texts.h"
#include "server/operations/server_operations.h"
#include "server/operations/stock_lines.h"

namespace varnel {

namespace {

const char* const kEverybody = "所有";

// Raised by a select whose filter was stopped; carries the text (UTF-8,
// list_refusals.h).
struct FilterStopped {
  const char* text;
};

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
  tarvoCursor<Item> cursor;
  double sum = 0;
  for (int32_t i = 0; i < items.length(); i++) {
    if (Item* item = cursor.at(items[i])) sum += item->quantity;
  }
  return sum;
}

// Number = the branch's current prefix and the document's number.
std::string numberOf(SentTexts& sent, dbReference<Branch> branch, int32_t id, const char* Branch::*prefix) {
  tarvoCursor<Branch> branches;
  Branch* b = findRecord(branches, int32_t(branch.getOid()));
  return (b != nullptr ? std::string(sent.fit(*b, prefix)) : std::string()) + std::to_string(id);
}

// One list request. REQUIRES: a database lock is held (the shared one will
// do: every cursor only reads).
class Lister {
 public:
  Lister(ServerOperations& ops, Exchange& x, bool readerMaintainsEmployees)
      : ops(ops), x(x), productOrder(ops.productOrder()), readerMaintainsEmployees(readerMaintainsEmployees),
        sent(ops.cutTextLog()) {}

  void branches() {
    tarvoCursor<Branch> cursor;
    int n = cursor.selectAll();
    x.out.putInt(n);
    if (n == 0) return;
    for (Branch* b = cursor.get(); b != nullptr; b = cursor.next()) {
      writeRow(MasterRow{b->oid, sent.fit(*b, &Branch::id), sent.fit(*b, &Branch::name)}, x.out);
    }
  }

  void categories() {
    tarvoCursor<ProductCategory> cursor;
    dbQuery query("order by id");
    int n = cursor.select(query);
    x.out.putInt(n);
    if (n == 0) return;
    for (ProductCategory* r = cursor.get(); r != nullptr; r = cursor.next()) {
      writeRow(MasterRow{r->oid, sent.fit(*r, &ProductCategory::id), sent.fit(*r, &ProductCategory::name)}, x.out);
    }
  }

  void employees() {
    std::optional<std::string> condition = staffCondition<Employee>(LeadingAnd::None);
    tarvoCursor<Employee> cursor;
    int n = 0;
    if (condition && condition->empty()) {
      n = cursor.selectAll();
    } else if (condition) {
      dbQuery query;
      query.appendText("(").appendText(*condition).appendText(")");
      n = selectWithin(cursor, query);
    }
    x.out.putInt(n);
    if (n > 0) {
      for (Employee* e = cursor.get(); e != nullptr; e = cursor.next()) {
        std::string branch = e->branch.isNull() ? big5(kEverybody) : sent.branchName(e->branch);
        writeRow(EmployeeRow{e->oid, sent.fit(*e, &Employee::id), branch.c_str(), sent.fit(*e, &Employee::name)},
                 x.out);
      }
    }
    writeEndMarker(x.out);
  }

  void products() {
    int32_t selector = x.in.getInt();
    std::optional<std::string> condition = staffCondition<Product>(LeadingAnd::None);
    int32_t start = x.in.getInt();
    // S above 0 names the branch, S below 0 names branch -S, 0 the total.
    int64_t branchOid = selector < 0 ? -int64_t(selector) : int64_t(selector);
    dbReference<Branch> branch(oid_t(branchOid <= INT32_MAX ? branchOid : 0));
    tarvoCursor<BranchInfo> lines;
    auto row = [&](Product& p) {
      int32_t stock = 0;  // no line for the branch: 0
      if (selector == 0) {
        stock = p.quantity;
      } else if (BranchInfo* line = stockLineAt(p, branch, lines)) {
        stock = line->quantity;
      }
      Product shown = sent.fitted(p);
      writeRow(ProductRow{oidText(p.oid).c_str(), shown.barcode, shown.id, shown.name, std::to_string(stock).c_str()},
               x.out);
    };
    tarvoCursor<Product> cursor;
    auto rows = [&](const std::vector<oid_t>& ids) {
      for (oid_t id : ids) {
        if (Product* p = cursor.at(dbReference<Product>(id))) row(*p);
      }
    };
    if (condition && condition->empty()) {
      // Unfiltered, the usual case: one page of the kept order.
      ProductNameOrder::Page kept = productOrder.page(start, pageSize());
      x.out.putInt(kept.total);
      rows(kept.ids);
      writeEndMarker(x.out);
      return;
    }
    ProductNameOrder::ForFilter kept;
    if (condition) kept = productOrder.forFilter();
    if (condition && kept.namesUnique) {
      // Filtered with unique names: the kept order restricted to the
      // filter's selection, the same rows without the sort.
      dbQuery filter;
      filter.appendText("(").appendText(*condition).appendText(")");
      const std::vector<oid_t>& stored = *kept.storedOrder;
      int n = selectWithin(cursor, [&] { return cursor.selectAmong(filter, stored, kept.rowsAsOf); });
      std::vector<bool> selected;
      tarvoAnyCursor& walk = cursor;  // the ids alone, no record fetched
      if (n > 0) {
        selected.assign(size_t(stored.back()) + 1, false);  // the largest id
        do selected[walk.currentId()] = true;
        while (walk.next());
      }
      x.out.putInt(n);
      rows(productOrder.selectedPage(selected, std::max(start, int32_t(0)), pageSize()));
      writeEndMarker(x.out);
      return;
    }
    dbQuery query;
    if (condition) query.appendText("(").appendText(*condition).appendText(")");
    query.appendText(" order by name");
    int n = condition ? selectWithin(cursor, query) : 0;
    page(cursor, n, start, row);
  }

  void goodsIn() {
    documents<PO>([&](PO& doc, const char* oid) {
      writeRow(DocumentRow{oid, doc.transDate.getStamp(), numberOf(sent, doc.branch, doc.id, &Branch::po).c_str(),
                           mark(doc.cancel), amount(sumOf(doc.pItems)).c_str()},
               x.out);
    });
  }

  void goodsOut() {
    documents<SO>([&](SO& doc, const char* oid) {
      writeRow(DocumentRow{oid, doc.transDate.getStamp(), numberOf(sent, doc.branch, doc.id, &Branch::so).c_str(),
                           mark(doc.cancel), amount(sumOf(doc.items)).c_str()},
               x.out);
    });
  }

  void transfers() {
    documents<Shift>([&](Shift& doc, const char* oid) {
      writeRow(TransferRow{oid, doc.transDate.getStamp(), numberOf(sent, doc.from, doc.id, &Branch::shift).c_str(),
                           sent.branchName(doc.from).c_str(), sent.branchName(doc.to).c_str(), mark(doc.cancel),
                           amount(sumOf(doc.items)).c_str()},
               x.out);
    });
  }

  void corrections() {
    tarvoCursor<Product> products;
    documents<Stock>([&](Stock& doc, const char* oid) {
      Product* p = findRecord(products, int32_t(doc.product.getOid()));
      writeRow(CorrectionRow{oid, doc.transDate.getStamp(), sent.branchName(doc.branch).c_str(),
                             p != nullptr ? sent.fit(*p, &Product::id) : "",
                             p != nullptr ? sent.fit(*p, &Product::name) : "", mark(doc.cancel),
                             amount(doc.quantity).c_str()},
               x.out);
    });
  }

  // "PItem", "SItem" and "ShItem": the lines of one document; "ShItem" puts
  // the amount before the name.
  template <class Doc, class Item>
  void itemLines(dbArray<dbReference<Item>> Doc::*items, bool amountBeforeName) {
    int32_t oid = x.in.getInt();
    tarvoCursor<Doc> docs;
    if (Doc* doc = findRecord(docs, oid)) {
      tarvoCursor<Item> lines;
      tarvoCursor<Product> products;
      const dbArray<dbReference<Item>>& refs = doc->*items;
      for (int32_t i = 0; i < refs.length(); i++) {
        Item* item = lines.at(refs[i]);
        if (item == nullptr) continue;
        Product* p = findRecord(products, int32_t(item->product.getOid()));
        std::string productOid = oidText(int32_t(item->product.getOid())), quantity = amount(item->quantity);
        Product shown = p != nullptr ? sent.fitted(*p) : Product();
        ItemLineRow row{productOid.c_str(), shown.barcode, shown.id, shown.name, quantity.c_str()};
        if (amountBeforeName) {
          writeTransferLineRow(row, x.out);
        } else {
          writeRow(row, x.out);
        }
      }
    }
    writeEndMarker(x.out);
  }

  // The session's employee's messages: with those to everybody when the
  // selector is above 0. Listing marks them read (noted, see the top).
  void messages(int32_t reader) {
    int32_t selector = x.in.getInt();
    int32_t from = x.in.getInt();
    int32_t till = x.in.getInt();
    std::optional<std::string> condition = staffCondition<EmpMsg>(LeadingAnd::Expected);
    tarvoCursor<Employee> employees;
    if (findRecord(employees, reader) == nullptr) return x.out.putInt(0);
    ops.readMarks().note(reader, ops.now());
    int32_t start = x.in.getInt();

    dbReference<Employee> ref(oid_t{oid_t(reader)});
    dbQuery query;
    query.addFragment(dbDateTimeFragments::betweenFragment("transDate", &from, &till));
    query.appendText(" and (from=").addReference(&ref);
    if (selector > 0) query.appendText(" or to=null");
    query.appendText(" or to=").addReference(&ref).appendText(")");
    bool allowed = joinCondition(query, condition);
    query.appendText(" order by").addFragment(dbDateTimeFragments::descFragment("transDate"));
    tarvoCursor<EmpMsg> cursor;
    int n = allowed ? selectWithin(cursor, query) : 0;
    page(cursor, n, start, [&](EmpMsg& m) {
      std::string_view text = sent.fit(m, &EmpMsg::message);
      size_t lineEnd = text.find('\n');
      std::string firstLine(text.substr(0, lineEnd == std::string_view::npos ? text.size() : lineEnd + 1));
      std::string to = m.to.isNull() ? big5(kEverybody) : sent.employeeName(m.to);
      writeRow(MessageRow{oidText(m.oid).c_str(), m.transDate.getStamp(), sent.employeeName(m.from).c_str(),
                          to.c_str(), firstLine.c_str()},
               x.out);
    });
    // Who is logged in now.
    for (const SessionRow& row : ops.sessions().rows()) {
      writeRow(OnlineRow{oidText(row.employeeOid).c_str(), row.name.c_str()}, x.out);
    }
    writeEndMarker(x.out);
  }

 private:
  // The setting, within what a page may carry (a file may hold a larger one
  // from before that bound).
  int pageSize() const { return std::clamp(ops.listPageSize.load(), 1, kMostPageRows); }

  // The next text of the request as a staff condition over T's records:
  // confined, then compiled on its own against T's table before it joins the
  // server's clause (text that only compiles together with what the server
  // puts around it could reach past it), and refused when it reads a field
  // hidden from this reader. No value when refused.
  template <class T>
  std::optional<std::string> staffCondition(LeadingAnd leading) {
    std::optional<std::string> condition = confineCondition(x.in.getText(), leading);
    if (!condition || condition->empty()) return condition;
    dbQuery alone;
    alone.appendText("(").appendText(*condition).appendText(")");
    if (!alone.compileFor(&ops.database(), dbTableOf<T>())) return std::nullopt;
    std::string hidden = hiddenEmployeeFieldRead(alone, readerMaintainsEmployees);
    if (!hidden.empty()) {
      ops.log().append(logTimeText() + big5(" 篩選條件不可讀取的欄位: ") + hidden + " (" + T::dbTableName +
                       ") IP: " + sanitizeLogText(x.peer.c_str()));
      return std::nullopt;
    }
    return condition;
  }

  // Selects under the filter's evaluation budget, which covers this select
  // alone. A select that spends it, or whose filter fails on a record (a
  // division by zero, an index out of range, a null reference), stops the
  // request (FilterStopped, answered with its text), and the log says why.
  template <class T>
  int selectWithin(tarvoCursor<T>& cursor, dbQuery& query) {
    return selectWithin(cursor, [&] { return cursor.select(query); });
  }
  template <class T, class Select>
  int selectWithin(tarvoCursor<T>&, Select select) {
    try {
      dbEvaluationBudgetScope budget(std::chrono::milliseconds(ops.listEvaluationBudgetMs.load()));
      return select();
    } catch (const dbEvaluationBudgetExceeded& spent) {
      ops.log().append(logTimeText() + big5(" 篩選條件超過運算時限 (") + std::to_string(spent.getArg()) +
                       " ms): " + T::dbTableName + " IP: " + sanitizeLogText(x.peer.c_str()));
      throw FilterStopped{kFilterOverBudgetText};
    } catch (const dbEvaluationError& failed) {
      ops.log().append(logTimeText() + big5(" 篩選條件執行錯誤 (") + std::to_string(failed.getErrCode()) +
                       "): " + T::dbTableName + " IP: " + sanitizeLogText(x.peer.c_str()));
      throw FilterStopped{kFilterFailedText};
    }
  }

  static const char* mark(bool cancel) {
    static const std::string voided = big5(kVoidedMark), active = big5(kActiveMark);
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
    writeEndMarker(x.out);
  }

  // The documents of a time range, newest first; row(doc, oid text) writes one.
  template <class Doc, class Columns>
  void documents(Columns columns) {
    int32_t from = x.in.getInt();
    int32_t till = x.in.getInt();
    std::optional<std::string> condition = staffCondition<Doc>(LeadingAnd::Expected);
    int32_t start = x.in.getInt();
    dbQuery query;
    query.addFragment(dbDateTimeFragments::betweenFragment("transDate", &from, &till));
    bool allowed = joinCondition(query, condition);
    query.appendText(" order by").addFragment(dbDateTimeFragments::descFragment("transDate"));
    tarvoCursor<Doc> cursor;
    int n = allowed ? selectWithin(cursor, query) : 0;
    page(cursor, n, start, [&](Doc& doc) { columns(doc, oidText(doc.oid).c_str()); });
  }

  ServerOperations& ops;
  Exchange& x;
  ProductNameOrder& productOrder;  // the unfiltered product order, kept between requests (borrowed)
  bool readerMaintainsEmployees;   // may filter on colleagues' PC binding and rights
  SentTexts sent;                  // the reply's texts, within their bounds
};

}  // namespace

bool listRequest(ServerOperations& ops, Exchange& x) {
  std::string_view kind = x.in.getText();
  Lister lister(ops, x, readRights(x.employeeOid()).mayMaintainEmployees());
  try {
    if (kind == kinds::kBranch) {
      lister.branches();
    } else if (kind == kinds::kProductCategory) {
      lister.categories();
    } else if (kind == kinds::kEmployee) {
      lister.employees();
    } else if (kind == kinds::kProduct) {
      lister.products();
    } else if (kind == kinds::kPO) {
      lister.goodsIn();
    } else if (kind == kinds::kSO) {
      lister.goodsOut();
    } else if (kind == kinds::kShift) {
      lister.transfers();
    } else if (kind == kinds::kStock) {
      lister.corrections();
    } else if (kind == kinds::kPItem) {
      lister.itemLines<PO, PItem>(&PO::pItems, false);
    } else if (kind == kinds::kSItem) {
      lister.itemLines<SO, SItem>(&SO::items, false);
    } else if (kind == kinds::kShItem) {
      lister.itemLines<Shift, ShItem>(&Shift::items, true);
    } else if (kind == kinds::kEmpMsg) {
      lister.messages(x.employeeOid());
    } else {
      writeEndMarker(x.out);
    }
  } catch (const FilterStopped& stopped) {
    // In place of the rows: a list that reads "nothing found" would be wrong.
    writeFilterStopped(x.out, stopped.text);
  }
  return true;
}

}  // namespace varnel
