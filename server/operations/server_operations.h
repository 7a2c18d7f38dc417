#pragma once
// ServerOperations: the request handlers of the server and what they share,
// the session registry, the event log, the company name, the cache of the
// compressed client program and the pool of generated id texts.
//
// handlerTable() is the 12-entry table the request server dispatches through
// (index = request code). Requests 0, 1 and 11 need no login. Every other
// request on a connection with no logged-in employee writes one log line and
// ends the session without a reply, as an unknown code does. Handlers of
// later requests are installed with setLoggedInHandler and are only ever
// called for a logged-in session that still holds (sessionHolds): an employee
// deleted or stripped of the login right meanwhile ends its session at its
// next request.
//
// Every handler but the two downloads works over bytes (exchange.h): the
// table's entry for a code receives the payload, runs the handler on an
// Exchange built from it and the connection's session, and appends the reply
// to the send buffer. handle() runs the same handlers on bytes alone.
//
// Gets, lists and reports only read: they run under the shared lock, beside
// each other, so that none waits behind a report. What a read would store
// (a staff member's messages marked read) is noted in readMarks() and
// stored by the next request that holds the exclusive lock; what readers
// keep between requests (the product order, the cut-text log) has a mutex
// of its own.
//
// REQUIRES: the database, the log and this object outlive the request server
// that borrows the table.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "channel/string_pool.h"
#include "engine286/datetime.h"
#include "protocol/count_bounds.h"
#include "protocol/request_codes.h"
#include "server/dispatch/request_server.h"
#include "server/operations/client_program.h"
#include "server/operations/cut_text_log.h"
#include "server/operations/exchange.h"
#include "server/operations/login_budget.h"
#include "server/operations/message_budget.h"
#include "server/operations/product_order.h"
#include "server/operations/read_marks.h"
#include "server/operations/session_registry.h"

class tarvoDatabase;
class WWWconnection;

namespace varnel {

class ServerOperations {
 public:
  static constexpr int kHandlerCount = protocol::kRequestCodeCount;
  using RequestCode = protocol::RequestCode;
  static constexpr RequestCode kClientProgram = protocol::kClientProgram, kLogin = protocol::kLogin,
                               kBackupFile = protocol::kBackupFile, kGet = protocol::kGet,
                               kInsert = protocol::kInsert, kUpdate = protocol::kUpdate,
                               kDelete = protocol::kDelete, kList = protocol::kList,
                               kReport = protocol::kReport, kLogout = protocol::kLogout;
  static constexpr int32_t kProtocolVersion = protocol::kProtocolVersion;

  // A handler over bytes: decodes x.in, acts, encodes x.out; true keeps the
  // session.
  using ExchangeHandler = std::function<bool(Exchange& x)>;

  // Logs the database file's fault (it can no longer be written) when it
  // comes, until destroyed.
  ServerOperations(tarvoDatabase& db, ServerLog& log);
  ~ServerOperations();
  ServerOperations(const ServerOperations&) = delete;
  ServerOperations& operator=(const ServerOperations&) = delete;

  const RequestHandler* handlerTable() const { return handlers.data(); }
  // Whether a request of the code has a payload after its code (login and
  // the record requests; not the downloads or logout).
  static bool requestCarriesPayload(int32_t code);
  // For codes 5 to 10: the handler behind the login gate, under the
  // exclusive database lock, which first stores the read marks noted
  // meanwhile. beforeLock, when given, runs first, without the
  // database lock (work that needs no database and would keep every other
  // client waiting: a password's hash); it must not refuse anything, the
  // handler does that.
  void setLoggedInHandler(int code, ExchangeHandler handler, std::function<void(Exchange& x)> beforeLock = nullptr);
  // The same for a handler that only reads: under the shared lock, so that
  // such requests run beside each other (each still sees one committed or
  // soft-committed state, and its reply waits until that state is durable).
  // REQUIRES: the handler takes no exclusive lock (no updatable cursor, no
  // insert), which would wait on the other readers: one that tries fails an
  // internal check, and its session ends.
  void setLoggedInReader(int code, ExchangeHandler handler);
  // For tests: called on the worker once a reading request holds the shared
  // lock and its session holds, before its handler runs (a report held open
  // while other requests are sent). Null: none.
  void setReaderHook(std::function<void(int32_t code)> hook);

  // Whether a request of the code can be answered at once: a client-program
  // download only once the program is prepared, which this starts (off any
  // worker; client_program.h). For the listener to hold a download back.
  bool readyToServe(int32_t code);

  // Runs the handler of a code (not a download) on bytes, behind the login
  // gate, as the dispatch loop does for a connection; the caller then commits,
  // or rolls back when x.outcome asks for it. An unknown code, or a gated one
  // without x.session, is false with nothing written.
  bool handle(int32_t code, Exchange& x);

  tarvoDatabase& database() { return db; }
  SessionRegistry& sessions() { return registry; }
  ServerLog& log() { return eventLog; }
  ClientProgramCache& clientProgram() { return program; }
  // Failed logins per peer address (login_budget.h); tests set short rules.
  LoginBudget& loginBudget() { return logins; }

  // The company name (Big5) sent at the end of a login reply; one longer
  // than its bound (protocol/text_bounds.h) is cut, and the log says so.
  void setCompanyName(const std::string& name);
  std::string companyName() const;

  // Folder of the newest archive the daily backup wrote, when it has said so
  // ("" when unknown; the download then looks where the backup writes).
  void setNewestBackupFolder(const std::string& folder);
  std::string newestBackupFolder() const;

  // Rows per page of the paged list request (ServerSetup.maxCount).
  std::atomic<int> listPageSize{25};
  // The evaluation budget of one list request (its staff filter), in ms; 0:
  // none. Only the list request evaluates text from outside, so only it has
  // one: reports and the server's own selects over a large file run whole.
  std::atomic<int64_t> listEvaluationBudgetMs{1000};
  // Item lines one goods-in, goods-out or transfer document may carry (0: no
  // limit): a document is stored, and voided, under the lock every other
  // client waits for, so a longer one is refused with a message.
  std::atomic<int> documentLineLimit{10000};
  // Staff messages are refused once the database file is this large: the
  // file only grows by doubling, so at its last size what is left is kept
  // for documents (stored_space.h).
  std::atomic<uint64_t> messageSpaceLimit{uint64_t(1) << 31};
  // Staff messages one employee may keep stored, and their bytes together
  // (0: no bound), far above a shop's use (message_budget.h).
  std::atomic<int64_t> messagesPerSender{2000};
  std::atomic<int64_t> messageBytesPerSender{int64_t(16) << 20};
  MessageBudget messageBudget() const { return {messagesPerSender.load(), messageBytesPerSender.load()}; }
  // Branches, categories, employees and products the tables may hold: a new
  // one past its bound is refused (protocol/count_bounds.h). Tests set
  // smaller ones; the client's caps are built on the table's figures.
  std::atomic<int64_t> mostBranches{count_bounds::kBranches};
  std::atomic<int64_t> mostCategories{count_bounds::kCategories};
  std::atomic<int64_t> mostEmployees{count_bounds::kEmployees};
  std::atomic<int64_t> mostProducts{count_bounds::kProducts};

  // The time every date a request stores is taken from (documents,
  // messages, a product's last change, an employee's last reading): the wall
  // clock, unless a test set a clock of its own so that stored dates are
  // known rather than the second a loaded machine happened to reach.
  dbDateTime now() const;
  void setClock(std::function<time_t()> clock);

  // Texts of generated ids; used only under the exclusive database lock.
  tarvoBuffer idTextPool;

  // Stored texts cut as replies sent them, logged once each (sent_texts.h).
  CutTextLog& cutTextLog() { return cutTexts; }
  // The unfiltered product list's order, kept between requests; every
  // stored insert, rename or delete of a product tells it (product_order.h).
  ProductNameOrder& productOrder() { return products; }
  // Message lists noted here, stored by the next writer (read_marks.h).
  ReadMarks& readMarks() { return marks; }
  // Stores and commits the marks no writer has stored yet, for a clean stop:
  // once no request runs, before the file is closed. False (and a line in the
  // log) when the file took no more writes.
  bool storeReadMarks();

  // The session may still act: its row is open (deleting the employee
  // removes it, so a reused object id never inherits it) and its employee
  // still has the login right. Otherwise writes a log line and is false; the
  // caller then ends the session. REQUIRES: a database lock (the shared one
  // will do).
  bool sessionHolds(const LoginSession& session, const std::string& peer);

  // Writes "<date time> 未登入的請求: <the request's name> IP: <peer>" for a
  // request refused before login.
  void logRefusedRequest(int32_t code, const char* peer);

 private:
  RequestHandler gated(int code, RequestHandler handler);
  // The table entry of a code served over bytes.
  RequestHandler overConnection(int code);
  // Runs the code's handler on the exchange. A request the file has no room
  // for (dbOutOfSpace) is refused with kNoSpaceText and rolled back, its
  // session kept (stored_space.h); so is one met by a file that can no longer
  // be written (dbFileUnwritable), with kFileUnwritableText
  // (unwritable_file.h). Either is logged with the request's name and kind.
  // Sets x.storedNothing.
  bool run(int32_t code, Exchange& x);

  tarvoDatabase& db;          // borrowed
  ServerLog& eventLog;        // borrowed
  SessionRegistry registry;
  ClientProgramCache program;
  LoginBudget logins;
  CutTextLog cutTexts{eventLog};
  ProductNameOrder products;  // over db
  ReadMarks marks;
  std::mutex readerHookGuard;                      // guards readerHook
  std::function<void(int32_t code)> readerHook;    // see setReaderHook
  mutable std::mutex clockGuard;     // guards clock_
  std::function<time_t()> clock_;    // empty: the wall clock
  mutable std::mutex settingsGuard;  // guards the two texts below
  std::string company;               // Big5
  std::string backupFolder;
  std::array<RequestHandler, kHandlerCount> handlers;
  std::array<ExchangeHandler, kHandlerCount> exchangeHandlers;  // empty for the downloads and unused codes
};

}  // namespace varnel
