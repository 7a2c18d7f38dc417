#include "server/operations/server_operations.h"

#include "channel/connection.h"
#include "engine286/exception.h"
#include "platform/big5_text.h"
#include "server/operations/handlers.h"
#include "server/operations/log_text.h"
#include "server/operations/request_installers.h"
#include "server/operations/login_session.h"

namespace varnel {

ServerOperations::ServerOperations(tarvoDatabase& database, ServerLog& log) : db(database), eventLog(log) {
  handlers[kClientProgram] = [this](WWWconnection* c) { return clientProgramRequest(*this, c); };
  handlers[kLogin] = [this](WWWconnection* c) { return loginRequest(*this, c); };
  handlers[kBackupFile] = gated(kBackupFile, [this](WWWconnection* c) { return backupFileRequest(*this, c); });
  handlers[kInsert] = gated(kInsert, [this](WWWconnection* c) { return insertRequest(*this, c); });
  for (int code : {kGet, kUpdate, kDelete, kList, kReport}) handlers[code] = gated(code, nullptr);
  handlers[kLogout] = [this](WWWconnection* c) { return logoutRequest(*this, c); };
  installRecordRequests(*this);
  installReportRequest(*this);
}

RequestHandler ServerOperations::gated(int code, RequestHandler handler) {
  return [this, code, handler](WWWconnection* c) {
    if (loginSessionOf(c) == nullptr) {
      logRefusedRequest(code, c);
      return false;
    }
    // A request whose handler is not installed yet ends the session like an
    // unknown code.
    if (!handler) return false;
    return handler(c);
  };
}

void ServerOperations::setLoggedInHandler(int code, RequestHandler handler) {
  dbCheck(code == kBackupFile || (code >= kGet && code <= kReport));
  handlers[size_t(code)] = gated(code, std::move(handler));
}

void ServerOperations::setCompanyName(const std::string& name) {
  std::lock_guard<std::mutex> lock(settingsGuard);
  company = name;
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

void ServerOperations::logRefusedRequest(int32_t code, WWWconnection* c) {
  eventLog.append(logTimeText() + big5(" 未登入的請求: ") + std::to_string(code) + " IP: " +
                  sanitizeLogText(c->getPeer()));
}

}  // namespace varnel
