// Request 5: get. One record by its object id, a product found by barcode
// with its stock at one branch, or the number of unread staff messages.
//
// Reads only, under the shared lock its gate took, beside other reads and
// reports (every cursor here is read-only). The unread count takes the
// messages the employee listed lately into account even before that reading
// is stored (ServerOperations::readMarks()). A barcode is a bound query value, so an apostrophe in it is
// just part of the barcode. The session decides whose messages are counted,
// an "EmpMsg" is shown only to its sender, its receiver or, when it is to
// everybody, to anyone, and an "Employee" layout never carries a password
// (nor, but to those who maintain employees, a colleague's rights and PC).
// Every text goes out within its bound (sent_texts.h).

#include <string>
#include <string_view>

#include "server/operations/exchange.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "records/emp_msg.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/record_lookup.h"
#include "server/operations/rights.h"
#include "server/operations/sent_texts.h"
#include "server/operations/server_operations.h"
#include "server/operations/stock_lines.h"

namespace varnel {

namespace {

void missing(Exchange& x) { x.out.putInt(protocol::kRefused); }

// The reply of the barcode and transfer kinds.
void writeProductStock(Exchange& x, SentTexts& sent, const Product& p, int32_t quantity) {
  writeRecord(ProductStock{sent.fit(p, &Product::id), sent.fit(p, &Product::name), quantity, p.oid}, x.out);
}

// "BS" and "BP": the first line of the branch; "BS" with branch 0 the total.
// No line for the branch gives 0.
void byBarcode(Exchange& x, SentTexts& sent, int32_t branch, bool zeroMeansTotal) {
  std::string barcode = x.in.getText();
  tarvoCursor<Product> products;
  dbQuery query;
  query.appendText("barcode=").bindString(barcode.c_str());
  if (products.select(query) == 0) return missing(x);
  Product* p = products.get();
  x.out.putInt(protocol::kDone);
  int32_t quantity = 0;
  if (zeroMeansTotal && branch == 0) {
    quantity = p->quantity;
  } else {
    tarvoCursor<BranchInfo> lines;
    if (BranchInfo* line = stockLineAt(*p, dbReference<Branch>(oid_t(branch)), lines)) quantity = line->quantity;
  }
  writeProductStock(x, sent, *p, quantity);
}

// "ProductShift": the stock line of the source branch, the one a transfer
// checks and takes from; none gives 0.
void productShift(Exchange& x, SentTexts& sent, int32_t productOid) {
  int32_t from = x.in.getInt();
  x.in.getInt();  // the destination: not needed for the figure
  tarvoCursor<Product> products;
  Product* p = findRecord(products, productOid);
  if (p == nullptr) return missing(x);
  x.out.putInt(protocol::kDone);
  int32_t quantity = 0;
  tarvoCursor<BranchInfo> lines;
  if (BranchInfo* line = stockLineAt(*p, dbReference<Branch>(oid_t(from)), lines)) quantity = line->quantity;
  writeProductStock(x, sent, *p, quantity);
}

// "Product": the record, then each stock line with its branch's name.
void product(Exchange& x, SentTexts& sent, int32_t oid) {
  tarvoCursor<Product> products;
  Product* p = findRecord(products, oid);
  if (p == nullptr) return missing(x);
  x.out.putInt(protocol::kDone);
  writeRecord(sent.fitted(*p), x.out);
  x.out.putInt(p->branchInfos.length());
  tarvoCursor<BranchInfo> lines;
  for (int32_t i = 0; i < p->branchInfos.length(); i++) {
    BranchInfo* line = lines.at(p->branchInfos[i]);
    if (line == nullptr) {
      // A line that is gone still takes its place, so the count stays true.
      x.out.putText("");
      writeRecord(BranchInfo(), x.out);
      continue;
    }
    x.out.putText(sent.branchName(line->branch).c_str());
    writeRecord(*line, x.out);
  }
}

template <class T>
void plainRecord(Exchange& x, SentTexts& sent, int32_t oid) {
  tarvoCursor<T> cursor;
  T* r = findRecord(cursor, oid);
  if (r == nullptr) return missing(x);
  x.out.putInt(protocol::kDone);
  writeRecord(sent.fitted(*r), x.out);
}

void goodsOut(Exchange& x, SentTexts& sent, int32_t oid) {
  tarvoCursor<SO> docs;
  SO* doc = findRecord(docs, oid);
  if (doc == nullptr) return missing(x);
  x.out.putInt(dbDateTime::current().getStamp());
  writeRecord(sent.fitted(*doc), x.out);
}

// A colleague's rights and PC binding are shown only to those who maintain
// employees; everyone else sees them as 0 (their own record whole).
void employee(Exchange& x, SentTexts& sent, int32_t oid, int32_t reader) {
  tarvoCursor<Employee> employees;
  Employee* e = findRecord(employees, oid);
  if (e == nullptr) return missing(x);
  Employee withoutPassword = *e;
  withoutPassword.password = "";  // a stored hash never leaves the server
  Employee shown = sent.fitted(withoutPassword);
  if (oid != reader && !readRights(reader).mayMaintainEmployees()) {
    shown.hdsn = 0;
    shown.permission = 0;
    shown.insertPermission = 0;
    shown.updatePermission = 0;
    shown.deletePermission = 0;
  }
  x.out.putInt(protocol::kDone);
  writeRecord(shown, x.out);
}

void message(Exchange& x, SentTexts& sent, int32_t oid, int32_t reader) {
  tarvoCursor<EmpMsg> messages;
  EmpMsg* m = findRecord(messages, oid);
  if (m == nullptr) return missing(x);
  int32_t from = int32_t(m->from.getOid()), to = int32_t(m->to.getOid());
  if (from != reader && to != reader && !m->to.isNull()) return missing(x);
  x.out.putInt(protocol::kDone);
  writeRecord(sent.fitted(*m), x.out);
}

// Messages newer than the employee's last reading, to everybody or to them.
// The session's employee is counted, whatever the key says; when that
// employee is gone, nothing is sent.
void unreadMessages(ServerOperations& ops, Exchange& x, int32_t reader) {
  tarvoCursor<Employee> employees;
  Employee* e = findRecord(employees, reader);
  if (e == nullptr) return;
  int32_t since = ops.readMarks().lastRead(reader, e->messageDate).getStamp();
  dbReference<Employee> me{oid_t(reader)};
  dbQuery query;
  query.appendText("transDate.stamp>").addInt4(&since).appendText(" and (to=null or to=").addReference(&me).appendText(")");
  tarvoCursor<EmpMsg> messages;
  x.out.putInt(messages.select(query));
}

}  // namespace

bool getRequest(ServerOperations& ops, Exchange& x) {
  std::string_view kind = x.in.getText();
  int32_t key = x.in.getInt();
  int32_t reader = x.employeeOid();
  SentTexts sent(ops.cutTextLog());
  if (kind == kinds::kBarcodeStock) {
    byBarcode(x, sent, key, true);
  } else if (kind == kinds::kBarcodeProduct) {
    byBarcode(x, sent, key, false);
  } else if (kind == kinds::kBranch) {
    plainRecord<Branch>(x, sent, key);
  } else if (kind == kinds::kEmployee) {
    employee(x, sent, key, reader);
  } else if (kind == kinds::kEmpMsg) {
    message(x, sent, key, reader);
  } else if (kind == kinds::kEmpMsgCheck) {
    unreadMessages(ops, x, reader);
  } else if (kind == kinds::kPO) {
    plainRecord<PO>(x, sent, key);
  } else if (kind == kinds::kProduct) {
    product(x, sent, key);
  } else if (kind == kinds::kProductCategory) {
    plainRecord<ProductCategory>(x, sent, key);
  } else if (kind == kinds::kProductShift) {
    productShift(x, sent, key);
  } else if (kind == kinds::kShift) {
    plainRecord<Shift>(x, sent, key);
  } else if (kind == kinds::kSO) {
    goodsOut(x, sent, key);
  } else if (kind == kinds::kStock) {
    plainRecord<Stock>(x, sent, key);
  }
  // Any other kind gets no reply.
  return true;
}

}  // namespace varnel
