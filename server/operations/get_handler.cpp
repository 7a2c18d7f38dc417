// Request 5: get. One record by its object id, a product found by barcode
// with its stock at one branch, or the number of unread staff messages.
//
// Reads only. A barcode is a bound query value, so an apostrophe in it is
// just part of the barcode. The session decides whose messages are counted,
// an "EmpMsg" is shown only to its sender, its receiver or, when it is to
// everybody, to anyone, and an "Employee" layout never carries a password.

#include <string>
#include <string_view>

#include "channel/connection.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "records/emp_msg.h"
#include "records/wire.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/record_lookup.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

void missing(WWWconnection* c) { c->putInt(-2); }

// The reply of the barcode and transfer kinds: t id, t name, i quantity, i oid.
void writeProductStock(WWWconnection* c, const Product& p, int32_t quantity) {
  c->putString(p.id);
  c->putString(p.name);
  c->putInt(quantity);
  c->putInt(p.oid);
}

// "BS" and "BP": the first line of the branch; "BS" with branch 0 the total.
// No line for the branch gives 0.
void byBarcode(WWWconnection* c, int32_t branch, bool zeroMeansTotal) {
  std::string barcode = c->getString();
  tarvoCursor<Product> products(dbCursorForUpdate);
  dbQuery query;
  query.appendText("barcode=").bindString(barcode.c_str());
  if (products.select(query) == 0) return missing(c);
  Product* p = products.get();
  c->putInt(-1);
  int32_t quantity = 0;
  if (zeroMeansTotal && branch == 0) {
    quantity = p->quantity;
  } else {
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    if (BranchInfo* line = firstLineForBranch(*p, dbReference<Branch>(oid_t(branch)), lines)) quantity = line->quantity;
  }
  writeProductStock(c, *p, quantity);
}

// "ProductShift": the last line of the source branch wins; none gives 0.
void productShift(WWWconnection* c, int32_t productOid) {
  int32_t from = c->getInt();
  c->getInt();  // the destination: not needed for the figure
  tarvoCursor<Product> products(dbCursorForUpdate);
  Product* p = findRecord(products, productOid);
  if (p == nullptr) return missing(c);
  c->putInt(-1);
  int32_t quantity = 0;
  tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
  for (int32_t i = 0; i < p->branchInfos.length(); i++) {
    BranchInfo* line = lines.at(p->branchInfos[i]);
    if (line != nullptr && int32_t(line->branch.getOid()) == from) quantity = line->quantity;
  }
  writeProductStock(c, *p, quantity);
}

// "Product": the record, then each stock line with its branch's name.
void product(WWWconnection* c, int32_t oid) {
  tarvoCursor<Product> products(dbCursorForUpdate);
  Product* p = findRecord(products, oid);
  if (p == nullptr) return missing(c);
  c->putInt(-1);
  writeRecord(*p, *c);
  c->putInt(p->branchInfos.length());
  tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
  for (int32_t i = 0; i < p->branchInfos.length(); i++) {
    BranchInfo* line = lines.at(p->branchInfos[i]);
    if (line == nullptr) {
      // A line that is gone still takes its place, so the count stays true.
      c->putString("");
      writeRecord(BranchInfo(), *c);
      continue;
    }
    c->putString(branchName(line->branch).c_str());
    writeRecord(*line, *c);
  }
}

template <class T>
void plainRecord(WWWconnection* c, int32_t oid) {
  tarvoCursor<T> cursor(dbCursorForUpdate);
  T* r = findRecord(cursor, oid);
  if (r == nullptr) return missing(c);
  c->putInt(-1);
  writeRecord(*r, *c);
}

void goodsOut(WWWconnection* c, int32_t oid) {
  tarvoCursor<SO> docs(dbCursorForUpdate);
  SO* doc = findRecord(docs, oid);
  if (doc == nullptr) return missing(c);
  c->putInt(dbDateTime::current().getStamp());
  writeRecord(*doc, *c);
}

void employee(WWWconnection* c, int32_t oid) {
  tarvoCursor<Employee> employees(dbCursorForUpdate);
  Employee* e = findRecord(employees, oid);
  if (e == nullptr) return missing(c);
  Employee shown = *e;
  shown.password = "";  // a stored hash never leaves the server
  c->putInt(-1);
  writeRecord(shown, *c);
}

void message(WWWconnection* c, int32_t oid, int32_t reader) {
  tarvoCursor<EmpMsg> messages(dbCursorForUpdate);
  EmpMsg* m = findRecord(messages, oid);
  if (m == nullptr) return missing(c);
  int32_t from = int32_t(m->from.getOid()), to = int32_t(m->to.getOid());
  if (from != reader && to != reader && !m->to.isNull()) return missing(c);
  c->putInt(-1);
  writeRecord(*m, *c);
}

// Messages newer than the employee's last reading, to everybody or to them.
// The session's employee is counted, whatever the key says; when that
// employee is gone, nothing is sent.
void unreadMessages(WWWconnection* c, int32_t reader) {
  tarvoCursor<Employee> employees(dbCursorForUpdate);
  Employee* e = findRecord(employees, reader);
  if (e == nullptr) return;
  int32_t since = e->messageDate.getStamp();
  dbReference<Employee> me{oid_t(reader)};
  dbQuery query;
  query.appendText("transDate.stamp>").addInt4(&since).appendText(" and (to=null or to=").addReference(&me).appendText(")");
  tarvoCursor<EmpMsg> messages(dbCursorForUpdate);
  c->putInt(messages.select(query));
}

}  // namespace

bool getRequest(ServerOperations& ops, WWWconnection* c) {
  if (!c->receive()) return false;
  std::string_view kind = c->getString();
  ops.database().lock();
  int32_t key = c->getInt();
  int32_t reader = loginSessionOf(c)->employeeOid;
  if (kind == "BS") {
    byBarcode(c, key, true);
  } else if (kind == "BP") {
    byBarcode(c, key, false);
  } else if (kind == "Branch") {
    plainRecord<Branch>(c, key);
  } else if (kind == "Employee") {
    employee(c, key);
  } else if (kind == "EmpMsg") {
    message(c, key, reader);
  } else if (kind == "EmpMsgCheck") {
    unreadMessages(c, reader);
  } else if (kind == "PO") {
    plainRecord<PO>(c, key);
  } else if (kind == "Product") {
    product(c, key);
  } else if (kind == "ProductCategory") {
    plainRecord<ProductCategory>(c, key);
  } else if (kind == "ProductShift") {
    productShift(c, key);
  } else if (kind == "Shift") {
    plainRecord<Shift>(c, key);
  } else if (kind == "SO") {
    goodsOut(c, key);
  } else if (kind == "Stock") {
    plainRecord<Stock>(c, key);
  }
  // Any other kind gets no reply.
  return true;
}

}  // namespace varnel
