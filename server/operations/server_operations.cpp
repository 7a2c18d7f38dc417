#include "server/operations/server_operations.h"

#include <algorithm>
#include <span>

#include "channel/connection.h"
#include "engine286/exception.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "protocol/text_bounds.h"
#include "server/operations/handlers.h"
#include "server/operations/log_text.h"
#include "server/operations/request_installers.h"
#include "server/operations/request_names.h"
#include "server/operations/login_session.h"
#include "server/operations/rights.h"
#include "server/operations/stored_space.h"
#include "server/operations/unwritable_file.h"
#include "engine286/tarvo_database.h"

namespace varnel {

namespace {

bool isGated(int code) { return code == protocol::kBackupFile || (code >= protocol::kGet && code <= protocol::kReport); }

}  // namespace

ServerOperations::ServerOperations(tarvoDatabase& database, ServerLog& log)
    : db(database), eventLog(log), products(database) {
  handlers[kClientProgram] = [this](WWWconnection* c) { return clientProgramRequest(*this, c); };
  handlers[kBackupFile] = gated(kBackupFile, [this](WWWconnection* c) { return backupFileRequest(*this, c); });
  exchangeHandlers[kLogin] = [this](Exchange& x) { return loginRequest(*this, x); };
  handlers[kLogin] = overConnection(kLogin);
  exchangeHandlers[kLogout] = [this](Exchange& x) { return logoutRequest(*this, x); };
  handlers[kLogout] = overConnection(kLogout);
  setLoggedInHandler(kInsert, [this](Exchange& x) { return insertRequest(*this, x); }, hashInsertedPasswordAhead);
  // Until installed, a gated request ends the session like an unknown code.
  for (int code : {kGet, kUpdate, kDelete, kList, kReport}) handlers[code] = gated(code, nullptr);
  installRecordRequests(*this);
  installReportRequest(*this);
  db.setFileFaultListener([this](int errorCode) {
    eventLog.append(logTimeText() + big5(" 資料庫檔案無法寫入磁碟: ") + errorReasonText(errorCode) +
                    big5(". 伺服器不再儲存資料, 請重新啟動伺服器."));
  });
}

ServerOperations::~ServerOperations() { db.setFileFaultListener(nullptr); }

bool ServerOperations::storeReadMarks() {
  if (marks.empty() || db.isFileUnwritable()) return marks.empty();
  try {
    db.lock();
    marks.store(db);
    db.commit();
    return true;
  } catch (const dbException&) {
    db.rollback();
    return false;
  }
}

bool ServerOperations::requestCarriesPayload(int32_t code) {
  return code == protocol::kLogin || (code >= protocol::kGet && code <= protocol::kReport);
}

RequestHandler ServerOperations::gated(int code, RequestHandler handler) {
  return [this, code, handler](WWWconnection* c) -> HandlerResult {
    if (loginSessionOf(c) == nullptr) {
      logRefusedRequest(code, c->getPeer());
      return false;
    }
    if (!handler) return false;
    return handler(c);
  };
}

RequestHandler ServerOperations::overConnection(int code) {
  const bool hasPayload = requestCarriesPayload(code);
  return [this, code, hasPayload](WWWconnection* c) -> HandlerResult {
    if (hasPayload && !c->receive()) return false;
    Exchange x(hasPayload ? c->receivedPayload() : std::span<const char>(), c->getPeer());
    x.session.reset(loginSessionOf(c));
    c->session = nullptr;
    // The session goes back to the connection and the read position past what
    // the handler read (the exception log keeps those bytes), also when the
    // handler raises.
    struct GiveBack {
      WWWconnection* c;
      Exchange& x;
      ~GiveBack() {
        c->session = x.session.release();
        c->consumeReceived(std::min(x.in.position(), c->unreadPayload().size()));
      }
    } giveBack{c, x};
    bool keep = run(code, x);
    c->append(x.out.data(), x.out.size());
    return HandlerResult(keep, x.outcome, x.storedNothing);
  };
}

void ServerOperations::setLoggedInHandler(int code, ExchangeHandler handler,
                                          std::function<void(Exchange& x)> beforeLock) {
  dbCheck(isGated(code) && code != kBackupFile);
  exchangeHandlers[size_t(code)] = [this, handler = std::move(handler),
                                    beforeLock = std::move(beforeLock)](Exchange& x) {
    if (beforeLock) beforeLock(x);
    db.lock();
    if (x.session == nullptr || !sessionHolds(*x.session, x.peer)) return false;
    if (!marks.empty()) marks.store(db);
    return handler(x);
  };
  handlers[size_t(code)] = gated(code, overConnection(code));
}

void ServerOperations::setLoggedInReader(int code, ExchangeHandler handler) {
  dbCheck(isGated(code) && code != kBackupFile);
  exchangeHandlers[size_t(code)] = [this, code, handler = std::move(handler)](Exchange& x) {
    // The exclusive lock refuses once the file is unwritable; a reader is
    // refused alike, as what it would show may be gone after the restart.
    if (db.isFileUnwritable()) {
      throw dbFileUnwritable(dbDatabase::FileError, "Database file can no longer be written",
                             db.getFileUnwritableCode());
    }
    // A report may hold the lock for seconds: a get or list then goes ahead
    // of a writer that waits for the report anyway (dbDatabase::setLongReader).
    db.setLongReader(code == kReport);
    db.acquireLock(dbDatabase::dbSharedLock);
    db.setLongReader(false);
    // Nothing the handler calls may take the exclusive lock (see the header).
    struct SharedOnly {
      dbDatabase& db;
      explicit SharedOnly(dbDatabase& d) : db(d) { db.setSharedOnly(true); }
      ~SharedOnly() { db.setSharedOnly(false); }
    } sharedOnly(db);
    if (x.session == nullptr || !sessionHolds(*x.session, x.peer)) return false;
    std::function<void(int32_t)> hook;
    {
      std::lock_guard<std::mutex> guard(readerHookGuard);
      hook = readerHook;
    }
    if (hook) hook(int32_t(code));
    return handler(x);
  };
  handlers[size_t(code)] = gated(code, overConnection(code));
}

void ServerOperations::setReaderHook(std::function<void(int32_t code)> hook) {
  std::lock_guard<std::mutex> guard(readerHookGuard);
  readerHook = std::move(hook);
}

bool ServerOperations::readyToServe(int32_t code) {
  return code != protocol::kClientProgram || program.readyFor(db.rootPath());
}

bool ServerOperations::handle(int32_t code, Exchange& x) {
  if (code < 0 || code >= kHandlerCount || !exchangeHandlers[size_t(code)]) return false;
  if (isGated(code) && x.session == nullptr) {
    logRefusedRequest(code, x.peer.c_str());
    return false;
  }
  return run(code, x);
}

bool ServerOperations::run(int32_t code, Exchange& x) {
  const PayloadReader payloadStart = x.in;
  // Only this thread's own changes count: what the request stored, if any.
  const uint64_t changesBefore = dbDatabase::changesByThisThread();
  auto logRefusal = [&](const char* what) {
    // The record requests' payloads begin with their kind.
    std::string_view kind = code >= kGet && code <= kReport ? kindOf(payloadStart) : std::string_view();
    eventLog.append(logTimeText() + big5(what) + requestLogName(code, kind) + " IP: " +
                    sanitizeLogText(x.peer.c_str()));
  };
  try {
    bool keep = exchangeHandlers[size_t(code)](x);
    x.storedNothing = dbDatabase::changesByThisThread() == changesBefore;
    return keep;
  } catch (const dbOutOfSpace&) {
    // The file could not grow for the request (its limit, or a full disk):
    // what it stored so far is undone, it is refused, the session goes on.
    x.outcome = RequestOutcome::kRollback;
    writeNoSpaceRefusal(x.out);
    logRefusal(" 資料庫空間不足: ");
    return true;
  } catch (const dbFileUnwritable&) {
    // The file took a fault that only a restart mends: the request is
    // refused, and its session goes on to be told the same next time.
    x.outcome = RequestOutcome::kRollback;
    writeUnwritableRefusal(x.out);
    logRefusal(" 資料庫檔案無法寫入: ");
    return true;
  }
}

void ServerOperations::setCompanyName(const std::string& name) {
  size_t fitting = text_bounds::fittingLength(name, text_bounds::kCompanyName);
  if (fitting < name.size()) {
    eventLog.append(logTimeText() + big5(" 公司名稱過長, 已截短為 ") + std::to_string(fitting) + big5(" 位元組."));
  }
  std::lock_guard<std::mutex> lock(settingsGuard);
  company = name.substr(0, fitting);
}

std::string ServerOperations::companyName() const {
  std::lock_guard<std::mutex> lock(settingsGuard);
  return company;
}

void ServerOperations::setNewestBackupFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(settingsGuard);
  backupFolder = folder;
}

std::string ServerOperations::newestBackupFolder() const {
  std::lock_guard<std::mutex> lock(settingsGuard);
  return backupFolder;
}

bool ServerOperations::sessionHolds(const LoginSession& session, const std::string& peer) {
  EmployeeRights rights = readRights(session.employeeOid);
  if (registry.isOpen(session.sessionId) && rights.exists && EmployeeRights::bit(rights.permission, rights::kLoginBit)) return true;
  eventLog.append(logTimeText() + big5(" 登入已失效: ") + std::to_string(session.employeeOid) + " IP: " +
                  sanitizeLogText(peer.c_str()));
  return false;
}

void ServerOperations::logRefusedRequest(int32_t code, const char* peer) {
  eventLog.append(logTimeText() + big5(" 未登入的請求: ") + requestLogName(code) + " IP: " + sanitizeLogText(peer));
}

dbDateTime ServerOperations::now() const {
  std::lock_guard<std::mutex> lock(clockGuard);
  return clock_ ? dbDateTime(clock_()) : dbDateTime::current();
}

void ServerOperations::setClock(std::function<time_t()> clock) {
  std::lock_guard<std::mutex> lock(clockGuard);
  clock_ = std::move(clock);
}

}  // namespace varnel
