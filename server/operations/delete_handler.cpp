// Request 8: delete or void. A master record goes only when nothing refers
// to it; a staff message only at its sender's request; a document is voided:
// its stock changes are reversed, it is marked voided and the acting
// employee recorded, or, when the reversal is not possible, nothing changes.
// Replies -1 done, -2 refused or not found.
//
// Besides the record rules, a delete is refused while any list would still
// show the record through a reference: a product named by a stock
// correction, an employee named by a staff message or a stock correction, a
// branch named by a document or an employee. The session says who acts; ids
// the payload adds for that are read and ignored.

#include <string_view>

#include "server/operations/exchange.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/record_lookup.h"
#include "server/operations/record_rules.h"
#include "server/operations/referring_rows.h"
#include "server/operations/rights.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

using protocol::kDone;
using protocol::kRefused;

// No record of T names the target through the reference field.
template <class T, class Target>
bool unreferenced(const char* field, int32_t target) {
  return !anyRowRefersTo<T>(field, oid_t(uint32_t(target)));
}

bool branchUnreferenced(int32_t branch) {
  return unreferenced<PO, Branch>("branch", branch) && unreferenced<SO, Branch>("branch", branch) &&
         unreferenced<Shift, Branch>("from", branch) && unreferenced<Shift, Branch>("to", branch) &&
         unreferenced<Stock, Branch>("branch", branch) && unreferenced<Employee, Branch>("branch", branch);
}

// Reverses the document's stock changes; a figure the reversal would push
// out of its range refuses it, as a line too small does.
template <class Doc>
bool reversed(const Doc& doc) {
  try {
    return rules::reverseStock(doc);
  } catch (const rules::QuantityOutOfRange&) {
    return false;
  }
}

// One delete request. REQUIRES: the exclusive database lock is held.
class Deleter {
 public:
  Deleter(ServerOperations& ops, Exchange& x, int32_t oid, int32_t actor, const EmployeeRights& rights)
      : ops(ops), x(x), oid(oid), actor(actor), rights(rights) {}

  void branch() {
    remove<Branch>(rights.mayMaintainBranches(),
                   [&] { return branchUnreferenced(oid) && rules::canDeleteBranch(oid_t(oid)); });
  }

  void employee() {
    // Its open sessions end with it: its object id may be handed to the
    // next new employee.
    remove<Employee>(
        rights.mayMaintainEmployees(),
        [&] {
          return unreferenced<EmpMsg, Employee>("from", oid) && unreferenced<EmpMsg, Employee>("to", oid) &&
                 unreferenced<Stock, Employee>("employee", oid) && rules::canDeleteEmployee(oid_t(oid));
        },
        [&](Employee&) { ops.sessions().removeEmployee(oid); });
  }

  // The product's stock lines go with it, and its place in the list's order.
  void product() {
    std::string name;
    bool removed = remove<Product>(
        rights.mayDeleteProduct(),
        [&] { return unreferenced<Stock, Product>("product", oid) && rules::canDeleteProduct(oid_t(oid)); },
        [&](Product& p) {
          name = p.name;
          rules::removeStockLines(oid_t(oid));
        });
    if (removed) ops.productOrder().changed(oid_t(oid), name);
  }

  void category() {
    remove<ProductCategory>(rights.mayMaintainCategories(), [&] { return rules::canDeleteCategory(oid_t(oid)); });
  }

  void message() {
    tarvoCursor<EmpMsg> messages(dbCursorForUpdate);
    EmpMsg* m = findRecord(messages, oid);
    if (m == nullptr) return x.out.putInt(kRefused);
    x.in.getInt();  // the sender the client names: the session is the sender
    if (int32_t(m->from.getOid()) != actor) return x.out.putInt(kRefused);
    messages.removeCurrent();
    x.out.putInt(kDone);
  }

  template <class Doc>
  void voidDocument(bool allowed) {
    tarvoCursor<Doc> docs(dbCursorForUpdate);
    Doc* doc = findRecord(docs, oid);
    if (doc == nullptr || !allowed) return x.out.putInt(kRefused);
    if (!reversed(*doc)) {
      // The dispatch loop undoes the lines already reversed.
      x.outcome = RequestOutcome::kRollback;
      return x.out.putInt(kRefused);
    }
    x.in.getInt();  // the voiding employee the client names: the session voids
    doc->cancel = true;
    doc->employee = dbReference<Employee>(oid_t(actor));
    docs.update();
    x.out.putInt(kDone);
  }

 private:
  // Removes the record when allowed and mayGo() holds; alongWith(record)
  // first removes what goes with it. True when removed.
  template <class T, class Check, class AlongWith = void (*)(T&)>
  bool remove(bool allowed, Check mayGo, AlongWith alongWith = [](T&) {}) {
    tarvoCursor<T> cursor(dbCursorForUpdate);
    if (!allowed || findRecord(cursor, oid) == nullptr || !mayGo()) {
      x.out.putInt(kRefused);
      return false;
    }
    alongWith(*cursor.get());
    cursor.removeCurrent();
    x.out.putInt(kDone);
    return true;
  }

  ServerOperations& ops;
  Exchange& x;
  int32_t oid;                   // the record the client names
  int32_t actor;                 // the logged-in employee
  const EmployeeRights& rights;  // read fresh for this request
};

}  // namespace

bool deleteRequest(ServerOperations& ops, Exchange& x) {
  std::string_view kind = x.in.getText();
  int32_t oid = x.in.getInt();
  ops.database().lock();
  int32_t actor = x.employeeOid();
  EmployeeRights rights = readRights(actor);
  Deleter deleter(ops, x, oid, actor, rights);
  if (kind == kinds::kBranch) {
    deleter.branch();
  } else if (kind == kinds::kEmployee) {
    deleter.employee();
  } else if (kind == kinds::kProduct) {
    deleter.product();
  } else if (kind == kinds::kProductCategory) {
    deleter.category();
  } else if (kind == kinds::kEmpMsg) {
    deleter.message();
  } else if (kind == kinds::kPO) {
    deleter.voidDocument<PO>(rights.mayVoidDocument(kGoodsIn));
  } else if (kind == kinds::kSO) {
    deleter.voidDocument<SO>(rights.mayVoidDocument(kGoodsOut));
  } else if (kind == kinds::kShift) {
    deleter.voidDocument<Shift>(rights.mayVoidDocument(kTransfer));
  } else if (kind == kinds::kStock) {
    deleter.voidDocument<Stock>(rights.mayCorrectStock());
  }
  // Any other kind gets no reply.
  return true;
}

}  // namespace varnel
