// Request 7: update. A master record or a staff message replaced by the
// client's edited copy under the version check: -1 stored, -2 refused, -3 the
// record changed since the client read it, -4 no such record.
//
// The client's copy is read beside the stored record, and only what the
// client may change is taken from it: object ids keep the server's values,
// stock figures never move (a product's total and each line's branch and
// quantity stay; only a line's bound is taken, and a line sent naming another
// branch than its stored line, one named twice or gone, refuses the update),
// a password is stored as its hash (an empty one keeps the stored hash), and
// an employee without the employee right changes nothing but their own
// password (an update of more is refused). A message is changed only by its
// sender. A refusal for any other cause than the one the client names by
// itself (a name, login id or barcode in use) carries a text that says why.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "server/operations/branch_counters.h"
#include "server/operations/exchange.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "records/emp_msg.h"
#include "records/record_tables.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/password_hash.h"
#include "server/operations/record_lookup.h"
#include "server/operations/record_rules.h"
#include "server/operations/rights.h"
#include "server/operations/server_operations.h"
#include "server/operations/stock_lines.h"
#include "server/operations/text_bounds_check.h"

namespace varnel {

namespace {

using protocol::kRefused;
using protocol::kStale;

// Every field of the employee layout but the password (and the version,
// which the update checks on its own) is the same in both.
bool sameButPassword(const Employee& a, const Employee& b) {
  auto same = [](const char* x, const char* y) { return std::strcmp(x, y) == 0; };
  return same(a.id, b.id) && same(a.name, b.name) && same(a.remark, b.remark) && same(a.email, b.email) &&
         same(a.telephone, b.telephone) && a.branch == b.branch && a.permission == b.permission &&
         a.insertPermission == b.insertPermission && a.updatePermission == b.updatePermission &&
         a.deletePermission == b.deletePermission && a.hdsn == b.hdsn;
}

// One update request. REQUIRES: the exclusive database lock is held.
class Updater {
 public:
  Updater(ServerOperations& ops, Exchange& x, int32_t oid, int32_t actor, const EmployeeRights& rights)
      : ops(ops), x(x), oid(oid), actor(actor), rights(rights) {}

  void branch() {
    versioned<Branch>([&](Branch& sent, const Branch& stored) {
      // The counters are taken as sent, within the numbers a document can
      // take; the oid never.
      sent.oid = stored.oid;
      if (!rights.mayMaintainBranches()) return refuseWith(kNoRightText);
      if (!countersInRange(sent)) return refuseWith(kCountersOutOfRangeText);
      return rules::canUpdate(sent, oid_t(oid));  // false: the name is in use
    });
  }

  void category() {
    versioned<ProductCategory>([&](ProductCategory& sent, const ProductCategory& stored) {
      sent.oid = stored.oid;
      if (!rights.mayMaintainCategories()) return refuseWith(kNoRightText);
      return rules::canUpdate(sent, oid_t(oid));  // false: the name is in use
    });
  }

  void employee() {
    std::string hashed;
    versioned<Employee>([&](Employee& sent, const Employee& stored) {
      if (!rights.mayMaintainEmployees()) {
        // Their own password, and nothing else: an update that would change
        // more is refused whole rather than stored in part and called done.
        if (!rights.exists || oid != actor || !sameButPassword(sent, stored)) return refuseWith(kNoRightText);
        const char* password = sent.password;
        sent = stored;
        sent.password = password;
      } else if (!sent.branch.isNull() && !isRecord(sent.branch)) {
        return refuseWith(rules::kNoBranchText);
      } else if (!rules::canUpdate(sent, oid_t(oid))) {
        return false;  // the login id is in use
      }
      if (sent.password[0] == '\0') {
        sent.password = stored.password;
      } else {
        hashed = x.passwordAhead.hashOf(sent.password);
        sent.password = hashed.c_str();
      }
      return true;
    });
  }

  void message() {
    versioned<EmpMsg>([&](EmpMsg& sent, const EmpMsg& stored) {
      sent.from = stored.from;
      if (!rights.exists || int32_t(stored.from.getOid()) != actor) return false;
      if (!isNullOrRecord(sent.to)) return false;
      int64_t longer = int64_t(std::strlen(sent.message)) - int64_t(std::strlen(stored.message));
      if (!withinMessageBudget(actor, ops.messageBudget(), 0, longer)) {
        refusal = messageBudgetRefusal(ops.messageBudget());
        return false;
      }
      return true;
    });
  }

  // The total and every line's branch and quantity stay; a line's bound is
  // taken from the client, one layout per stored line. A line that names
  // another branch than its stored line, when that branch is named twice or
  // gone, refuses the update, with a text.
  void product() {
    std::vector<BranchInfo> sentLines;
    std::string storedName;
    bool accepted = versioned<Product>([&](Product& sent, const Product& stored) {
      storedName = stored.name;
      sent.quantity = stored.quantity;
      sent.employee = dbReference<Employee>(oid_t(actor));  // who saved it last
      if (!rights.mayUpdateProduct()) return refuseWith(kNoRightText);
      if (!isRecord(sent.category)) return refuseWith(rules::kNoCategoryText);
      if (!rules::canUpdate(sent, oid_t(oid))) return false;  // the barcode is in use
      sentLines = readStockLines(stored.branchInfos.length());
      if (sentLinesKeepTheRule(stored, sentLines)) return true;
      refusal = big5(kStockLineBranchesText);
      return false;
    });
    if (!accepted) return;
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* p = findRecord(products, oid);
    dbCheck(p != nullptr && size_t(p->branchInfos.length()) == sentLines.size());
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    for (int32_t i = 0; i < p->branchInfos.length(); i++) {
      if (BranchInfo* line = lines.at(p->branchInfos[i])) {
        line->bound = sentLines[size_t(i)].bound;
        lines.update();
      }
    }
    // Stored: the list's order follows its name.
    ops.productOrder().changed(oid_t(oid), storedName);
  }

  // A document is never edited: the stored one is sent back.
  void goodsIn() {
    tarvoCursor<PO> docs(dbCursorForUpdate);
    PO* doc = findRecord(docs, oid);
    if (doc == nullptr) return x.out.putInt(kRefused);
    x.in.getInt();
    x.out.putInt(protocol::kDone);
    writeRecord(*doc, x.out);
  }

 private:
  // Keeps the text the refusal is sent with; false.
  bool refuseWith(const char* utf8Text) {
    refusal = big5(utf8Text);
    return false;
  }

  // The client's stock lines of a product: one layout per stored line.
  std::vector<BranchInfo> readStockLines(int32_t count) {
    std::vector<BranchInfo> lines(size_t(std::max(count, int32_t(0))));
    for (BranchInfo& line : lines) readRecord(line, x.in);
    return lines;
  }

  // Reads the client's copy beside the stored record; stores it when the
  // version matches and `accept(sent, stored)` allows it, with the version
  // advanced. Writes the status; true when stored.
  template <class T, class Accept>
  bool versioned(Accept accept) {
    tarvoCursor<T> cursor(dbCursorForUpdate);
    T* stored = findRecord(cursor, oid);
    if (stored == nullptr) {
      x.out.putInt(protocol::kNotFound);
      return false;
    }
    T sent = *stored;  // fields off the wire keep their stored values
    readRecord(sent, x.in);
    if (sent.version != stored->version) {
      x.out.putInt(kStale);
      return false;
    }
    if (refuseOverlongText(sent, x)) return false;
    if (!accept(sent, *stored)) {
      x.out.putInt(kRefused);
      if (!refusal.empty()) x.out.putText(refusal.c_str());
      return false;
    }
    sent.version = nextVersion(stored->version);
    *stored = sent;
    cursor.update();
    x.out.putInt(protocol::kDone);
    return true;
  }

  ServerOperations& ops;
  Exchange& x;
  std::string refusal;           // what a refusing check says, when it says something (Big5)
  int32_t oid;                   // the record the client names
  int32_t actor;                 // the logged-in employee
  const EmployeeRights& rights;  // read fresh for this request
};

}  // namespace

void hashUpdatedPasswordAhead(Exchange& x) {
  PayloadReader in = x.in;
  try {
    if (std::string_view(in.getText()) != kinds::kEmployee) return;
    in.getInt();  // the object id
    Employee sent;
    readRecord(sent, in);
    // An empty password keeps the stored hash.
    if (sent.password[0] != '\0') x.passwordAhead.prepare(sent.password);
  } catch (const ProtocolError&) {
    // The handler meets it under the lock, as it always did.
  }
}

bool updateRequest(ServerOperations& ops, Exchange& x) {
  std::string_view kind = x.in.getText();
  ops.database().lock();
  int32_t oid = x.in.getInt();
  int32_t actor = x.employeeOid();
  EmployeeRights rights = readRights(actor);
  Updater updater(ops, x, oid, actor, rights);
  if (kind == kinds::kBranch) {
    updater.branch();
  } else if (kind == kinds::kEmployee) {
    updater.employee();
  } else if (kind == kinds::kEmpMsg) {
    updater.message();
  } else if (kind == kinds::kProduct) {
    updater.product();
  } else if (kind == kinds::kProductCategory) {
    updater.category();
  } else if (kind == kinds::kPO) {
    updater.goodsIn();
  }
  // Any other kind gets no reply.
  return true;
}

}  // namespace varnel
