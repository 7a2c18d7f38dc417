// Login (request 1) and logout (request 11, also the end of every session).

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "records/employee.h"
#include "records/employee_rights.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "server/operations/exchange.h"
#include "server/operations/handlers.h"
#include "server/operations/log_text.h"
#include "server/operations/login_session.h"
#include "server/operations/password_hash.h"
#include "server/operations/sent_texts.h"
#include "server/operations/server_operations.h"

namespace varnel {

namespace {

// Ends the connection's session, if any: its registry row goes with it.
void endLoginSession(ServerOperations& ops, Exchange& x) {
  std::unique_ptr<LoginSession> session = std::move(x.session);
  if (session) ops.sessions().remove(session->sessionId);
}

// The texts of a fetched employee, copied before the record is written back.
struct EmployeeCopy {
  explicit EmployeeCopy(const Employee& e)
      : record(e), id(e.id), name(e.name), remark(e.remark), email(e.email), telephone(e.telephone) {
    record.id = id.c_str();
    record.name = name.c_str();
    record.password = "";  // never sent back
    record.remark = remark.c_str();
    record.email = email.c_str();
    record.telephone = telephone.c_str();
  }
  Employee record;
  std::string id, name, remark, email, telephone;
};

// What a login checks, copied under the lock.
struct StoredLogin {
  int32_t oid = 0;
  std::string password;  // the stored hash (or an older file's clear text)
};

std::optional<StoredLogin> findLogin(const char* id) {
  dbCursor<Employee> employees(dbCursorForUpdate);
  dbQuery byId;
  byId.appendText("id=").bindString(id);
  if (employees.selectWith(byId) == 0) return std::nullopt;
  return StoredLogin{int32_t(employees.currentId()), employees.get()->password};
}

// A hash at the current cost for an unknown id to be checked against, so
// that it takes as long as a known one (its match is never taken).
std::string decoyHash() {
  static std::mutex guard;
  static std::string hash;
  static int iterations = 0;
  std::lock_guard<std::mutex> lock(guard);
  if (iterations != passwordIterations()) {
    iterations = passwordIterations();
    hash = hashPassword("decoy", iterations);
  }
  return hash;
}

// The refusal of an address past its budget names its cause and the wait,
// so that the right password is not taken for a wrong one. Nothing was
// checked, so it says the same whatever the id and the password.
std::string tooManyFailuresText(int delaySeconds) {
  return big5("登入失敗次數過多, 請於 ") + std::to_string(delaySeconds) + big5(" 秒後再試.");
}

}  // namespace

bool loginRequest(ServerOperations& ops, Exchange& x) {
  int32_t version = x.in.getInt();
  if (version != protocol::kProtocolVersion) {
    x.out.putInt(protocol::kWrongProtocolVersion);
    return true;
  }
  int32_t serial = x.in.getInt();
  const char* id = x.in.getText();
  const char* password = x.in.getText();

  // An address that has failed too often is refused unchecked for a while:
  // no hash, no lock.
  LoginBudget& budget = ops.loginBudget();
  LoginBudget::Admission admission = budget.admit(x.peer);
  if (admission != LoginBudget::Admission::check) {
    if (admission == LoginBudget::Admission::refusedFirst) {
      ops.log().append(logTimeText() + big5(" 登入失敗次數過多, 暫停受理登入. IP: ") + sanitizeLogText(x.peer.c_str()));
    }
    x.out.putInt(protocol::kRefused);
    x.out.putText(tooManyFailuresText(budget.rules().delaySeconds).c_str());
    return true;
  }

  tarvoDatabase& db = ops.database();
  db.lock();
  std::optional<StoredLogin> stored = findLogin(id);
  // The hash is checked with the lock released: PBKDF2 takes tens of
  // milliseconds that every other client would wait. Nothing was changed.
  const uint64_t seen = db.softCommit();
  PasswordCheck check = verifyPassword(stored ? stored->password : decoyHash(), password);
  // What the lookup saw is settled by now as a rule (a check outlasts a
  // commit). Waited for, the ticket is let go, refused login or not: a
  // ticket held forever keeps every batch dropped after it remembered.
  db.waitForBatch(seen);
  db.lock();
  if (!stored) {
    budget.failed(x.peer);
    x.out.putInt(protocol::kRefused);
    return true;
  }
  dbCursor<Employee> employees(dbCursorForUpdate);
  Employee* e = employees.at(dbReference<Employee>(oid_t(stored->oid)));
  // The employee must still be the one checked: not deleted, renamed or
  // given another password meanwhile.
  bool unchanged = e != nullptr && std::string_view(e->id) == id && stored->password == e->password;
  bool loginRight = unchanged && rights::hasBit(e->permission, rights::kLoginBit);
  bool rightPc = unchanged && (e->hdsn == 0 || e->hdsn == serial);
  if (!loginRight || !check.matches || !rightPc) {
    budget.failed(x.peer);
    ops.log().append(logTimeText() + big5(" 登入失敗: ") + sanitizeLogText(id) + " IP: " +
                     sanitizeLogText(x.peer.c_str()));
    x.out.putInt(protocol::kRefused);
    return true;
  }
  int32_t oid = stored->oid;
  // Within the bounds a client takes: an older file may hold a longer text.
  SentTexts sent(ops.cutTextLog());
  Employee withoutPassword = *e;
  withoutPassword.password = "";  // never sent back
  EmployeeCopy reply(sent.fitted(withoutPassword));
  if (check.needsRehash) {
    std::string hashed = hashPassword(password);
    e->password = hashed.c_str();
    employees.update();
  }

  // A second login on the same connection replaces the first one's row.
  endLoginSession(ops, x);
  auto session = std::make_unique<LoginSession>();
  session->employeeOid = oid;
  session->sessionId = ops.sessions().add(oid, reply.name, x.peer.c_str());
  x.session = std::move(session);
  // From here the address goes before strangers' in the listener.
  ops.loginBudget().succeeded(x.peer, oid);

  x.out.putInt(oid);
  writeRecord(reply.record, x.out);
  x.out.putText(ops.companyName().c_str());
  return true;
}

bool logoutRequest(ServerOperations& ops, Exchange& x) {
  if (x.session == nullptr) return true;
  endLoginSession(ops, x);
  return false;
}

}  // namespace varnel
