// Login (request 1) and logout (request 11, also the end of every session).

#include <memory>
#include <string>

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "records/employee.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "server/operations/exchange.h"
#include "server/operations/handlers.h"
#include "server/operations/log_text.h"
#include "server/operations/login_session.h"
#include "server/operations/password_hash.h"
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

  tarvoDatabase& db = ops.database();
  db.lock();
  dbCursor<Employee> employees(dbCursorForUpdate);
  dbQuery byId;
  byId.appendText("id=").bindString(id);
  if (employees.selectWith(byId) == 0) {
    x.out.putInt(protocol::kRefused);
    return true;
  }
  Employee* e = employees.get();
  bool loginRight = (e->permission & 1) != 0;
  PasswordCheck check = verifyPassword(e->password, password);
  bool rightPc = e->hdsn == 0 || e->hdsn == serial;
  if (!loginRight || !check.matches || !rightPc) {
    ops.log().append(logTimeText() + big5(" 登入失敗: ") + sanitizeLogText(id) + " IP: " +
                     sanitizeLogText(x.peer.c_str()));
    x.out.putInt(protocol::kRefused);
    return true;
  }
  int32_t oid = int32_t(employees.currentId());
  EmployeeCopy reply(*e);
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
