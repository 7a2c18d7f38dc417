#include "server/server_startup.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "channel/socket.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "protocol/login_layout.h"
#include "protocol/request_codes.h"
#include "records/employee.h"
#include "server/dispatch/listener.h"
#include "server/dispatch/request_server.h"
#include "server/operations/admin_password.h"
#include "server/operations/database_open_refusal.h"
#include "server/operations/password_hash.h"
#include "server/operations/record_lookup.h"
#include "server/operations/server_operations.h"
#include "server/operations/server_records.h"
#include "server/operations/stored_space.h"
#include "server/operations/unwritable_file.h"

namespace varnel {

namespace {

constexpr int32_t kAllRights = 0x1FFFF;

std::string maxClientLine(int maxClient) {
  return big5("最多支援 ") + std::to_string(maxClient) + big5(" 個客戶端同一時間連線.");
}

// Why the listener could not open its socket, as the operator reads it
// (Big5): the socket's code is an errno value, or the listener's own for a
// host that does not resolve.
std::string listenFailureReason(int code, const std::string& listenHost) {
  if (code == socket_t::bad_address) return big5("找不到主機 ") + listenHost + big5(" 的位址");
  return errorReasonText(code > 0 ? code : 0);
}

}  // namespace

ServerStartup::ServerStartup(ServerStartOptions startOptions, ServerLog& log)
    : options(std::move(startOptions)), eventLog(log) {}

ServerStartup::~ServerStartup() { stop(); }

ServerStartup::Result ServerStartup::refuse(Result result, const std::string& big5Reason) {
  refusal_ = big5Reason;
  eventLog.append(big5Reason);
  return result;
}

ServerStartup::Result ServerStartup::start() {
  if (db) return Started;
  registerServerTables();
  // Only a first run uses the administrator's password: it is judged when the
  // database holds no settings, and a missing file holds none. Refused there,
  // before the open, no file is left behind.
  const std::string passwordRefusal = adminPasswordRefusal(options.adminPassword, options.adminPasswordSource);
  if (!passwordRefusal.empty() && !std::filesystem::exists(std::string(kDatabaseName) + ".tvo")) {
    return refuse(PasswordRefused, passwordRefusal);
  }
  auto database = std::make_unique<tarvoDatabase>();
  // The same open, and so the same checks, as a restore's on the file that is
  // to replace this one (server/restore_check.h).
  bool opened = false;
  try {
    opened = database->openForService(kDatabaseName);
  } catch (const dbException& raised) {
    return refuse(OpenFailed, databaseOpenRefusal(*database, raised));
  }
  if (!opened) return refuse(OpenFailed, databaseOpenRefusal(*database));
  if (database->getUserCount() >= 2) {
    database->close();
    return refuse(InUse, big5("資料庫不能同時開啟."));
  }
  if (!passwordRefusal.empty()) {
    bool settingsStored = false;
    {
      dbCursor<ServerSetup> setup;
      settingsStored = setup.selectAll() > 0;
    }
    database->commit();
    if (!settingsStored) {
      database->close();
      return refuse(PasswordRefused, passwordRefusal);
    }
  }
  db = std::move(database);
  // The database's own per-select budget stays off: reports and the window's
  // jobs run bound, indexed selects that may take long over a large file, and
  // must not fail for it. The list request puts its own budget in force.
  db->setEvaluationBudget(std::chrono::milliseconds(0));
  ops = std::make_unique<ServerOperations>(*db, eventLog);
  ops->listEvaluationBudgetMs = options.evaluationBudgetMs;
  ops->documentLineLimit = options.documentLineLimit;
  ops->messagesPerSender = options.messagesPerSender;
  ops->messageBytesPerSender = options.messageBytesPerSender;
  api = std::make_unique<TarvoServerApi>(db.get(), ServerOperations::kHandlerCount, ops->handlerTable());
  api->firstRequestSeconds = options.firstRequestSeconds;
  // Only logged-in clients take workers.
  api->waitBeforeLogin = true;
  api->waitingPerAddress = options.waitingPerAddress;
  api->waitingTotal = options.waitingTotal;
  // Before login only a login's payload is read, and no more of it than a
  // login can be: the downloads and the logout carry none, and the record
  // requests are refused on their code alone.
  api->longestPayloadBeforeLogin = [](int32_t code) -> int64_t {
    return code == protocol::kLogin ? int64_t(protocol::kLongestLoginPayload) : -1;
  };
  // A download waits in the listener, not on a worker, while the client
  // program is compressed.
  api->readyToServe = [operations = ops.get()](int32_t code) { return operations->readyToServe(code); };
  // A colleague's login goes before those of addresses that keep failing,
  // and, from an address where an employee logged in lately, before any
  // stranger's; a stranger's login turned away for want of room is told so.
  api->failingPeer = [operations = ops.get()](const std::string& peer) {
    return operations->loginBudget().failedLately(peer);
  };
  api->knownPeer = [operations = ops.get()](const std::string& peer) {
    return operations->loginBudget().succeededLately(peer);
  };
  PayloadWriter busy;
  writeServerBusyRefusal(busy);
  api->busyReply = [busy = std::string(busy.data(), busy.size())](int32_t code) {
    return code == protocol::kLogin ? busy : std::string();
  };
  api->stallSeconds = options.stallSeconds;
  api->minimumBytesPerSecond = options.minimumBytesPerSecond;
  api->graceSeconds = options.graceSeconds;
  api->exceptionLogRows = options.exceptionLogRows;
  PayloadWriter noSpace;
  writeNoSpaceRefusal(noSpace);
  api->noSpaceReply.assign(noSpace.data(), noSpace.size());
  PayloadWriter notWritten;
  writeUnwritableRefusal(notWritten, kMaybeNotStoredText);
  api->notWrittenReply.assign(notWritten.data(), notWritten.size());
  PayloadWriter unwritable;
  writeUnwritableRefusal(unwritable);
  api->unwritableReply.assign(unwritable.data(), unwritable.size());
  api->preLoginFailureRowSeconds = options.preLoginFailureRowSeconds;
  readCompanyName();

  bool autoStart = true;
  db->lock();
  {
    tarvoCursor<ServerSetup> setup(dbCursorForUpdate);
    if (setup.selectAll() > 0) {
      ops->listPageSize = setup->maxCount;
      listenPort = setup->port;
      maxClient = setup->maxClient;
      autoStart = setup->autoStart;
      useCommandLineLimits();
      eventLog.append(maxClientLine(maxClient));
      if (!autoStart) eventLog.append(big5("你可以按 [伺服器設定] 鈕設定和開始伺服器."));
    } else {
      createFirstRunRecords();
      useCommandLineLimits();
      eventLog.append(maxClientLine(maxClient));
      eventLog.append(big5("你可以按 [伺服器設定] 鈕設定伺服器."));
    }
    tarvoCursor<BackupRecord> backup(dbCursorForUpdate);
    if (backup.selectAll() == 0) {
      BackupRecord defaults;
      defaults.lastBackupDate = dbDateTime::today();
      const std::string& root = db->rootPath();
      defaults.totalBackup = root.size() >= 2 && root.compare(root.size() - 2, 2, "db") == 0 ? 3 : 7;
      insert(defaults);
    }
  }
  db->commit();
  if (autoStart) startServer();
  return Started;
}

void ServerStartup::createFirstRunRecords() {
  // Stored as the login dialog will send it, so that the given text logs in.
  std::string password = hashPassword(firstRunPasswordAsSent(options.adminPassword));
  std::string name = "Adminstrator";
  Employee admin;
  admin.id = "ADMIN";
  admin.name = name.c_str();
  admin.password = password.c_str();
  admin.permission = admin.insertPermission = admin.updatePermission = admin.deletePermission = kAllRights;
  admin.hdsn = 0;
  storeWithOwnOid(admin);

  ServerSetup setup;  // 8001, start on open, 25 rows, 2 clients
  insert(setup);
  firstRunDone = true;
  ops->listPageSize = setup.maxCount;
  listenPort = setup.port;
  maxClient = setup.maxClient;
}

// The command line's port and session count replace the stored ones before
// anything is logged, so the log names what the listener will use.
void ServerStartup::useCommandLineLimits() {
  if (options.port >= 0) listenPort = options.port;
  if (options.maxClient > 0) maxClient = options.maxClient;
}

void ServerStartup::readCompanyName() {
  if (!options.companyName.empty()) {
    ops->setCompanyName(utf8ToBig5(options.companyName));
    return;
  }
  std::ifstream file(db->rootPath() + "/" + kCompanyFile, std::ios::binary);
  std::string line;
  if (file && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ops->setCompanyName(line);
  }
}

bool ServerStartup::startServer(int port) {
  if (running || !db) return running;
  listenerTried_ = true;
  if (port >= 0) listenPort = port;
  listener = std::make_unique<TarvoListener>(*api, *db);
  TarvoListener::Settings settings;
  settings.address = options.listenHost + ":" + std::to_string(listenPort);
  settings.maxClient = maxClient;
  settings.requestTimeout = options.requestTimeout;
  if (!listener->start(settings)) {
    // Not running: the settings dialog's start stays available for another port.
    listener.reset();
    eventLog.append(big5("伺服器無法開啟 Port ") + std::to_string(listenPort) + ": " +
                    listenFailureReason(api->openErrorCode(), options.listenHost));
    return false;
  }
  running = true;
  std::string addresses = listeningAddresses(options.listenHost);
  eventLog.append(big5("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"));
  eventLog.append(addresses);
  std::string first = addresses.substr(0, addresses.find(' '));
  eventLog.append(big5("客戶端系統可以在 ") + first + ":" + std::to_string(listeningPort()) + big5(" 下載. "));
  return true;
}

int ServerStartup::listeningPort() const { return api ? api->listeningPort() : 0; }

void ServerStartup::stop() {
  if (listener) listener->stop();
  listener.reset();
  api.reset();
  // No request runs now: the messages listed since the last write are marked
  // read in the file before it closes.
  if (ops && db && !ops->storeReadMarks()) {
    eventLog.append(big5("員工讀取訊息的時間沒有儲存: 資料庫檔案無法寫入."));
  }
  ops.reset();
  if (db && db->isFileUnwritable()) {
    // The close writes nothing into such a file; the next start recovers it.
    eventLog.append(big5("資料庫檔案無法寫入, 伺服器已停止. 下次啟動時, 資料庫會回到最後一次寫入磁碟的狀態."));
  }
  if (db) db->close();
  db.reset();
  running = false;
}

std::string ServerStartup::listeningAddresses(const std::string& listenHost) {
  // The listener's own rule (channel/socket.cpp): "localhost" or nothing binds
  // every interface, anything else the first IPv4 address it resolves to.
  if (listenHost.empty() || strcasecmp(listenHost.c_str(), "localhost") == 0) {
    std::string all = localIpAddresses();
    return all.empty() ? "127.0.0.1" : all;
  }
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  std::string address = listenHost;
  if (getaddrinfo(listenHost.c_str(), nullptr, &hints, &list) == 0) {
    for (struct addrinfo* a = list; a != nullptr; a = a->ai_next) {
      char text[INET_ADDRSTRLEN];
      auto* in = reinterpret_cast<struct sockaddr_in*>(a->ai_addr);
      if (a->ai_family == AF_INET && inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) {
        address = text;
        break;
      }
    }
    freeaddrinfo(list);
  }
  return address;
}

std::string ServerStartup::localIpAddresses() {
  std::string joined;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return joined;
  for (struct ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    auto* in = reinterpret_cast<struct sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    if (!joined.empty()) joined += " OR ";
    joined += text;
  }
  freeifaddrs(list);
  return joined;
}

}  // namespace varnel
