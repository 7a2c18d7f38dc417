#pragma once
// The server's start-up and shut-down, apart from any window: the headless
// VarnelServer runs it from main, and the server window wraps the same object.
//
// start() opens the database "VarnelNet" in the working directory, creates
// the first-run administrator and settings when the file is new, and starts
// the listener when the settings say so. stop() stops the listener (no
// accept, every session ended, every worker joined) and closes the database,
// so that no request uses it afterwards.
//
// The port, the listen host and the idle limit can be given, so that tests
// run a real server on a free loopback port without waiting a minute.
//
// REQUIRES: start(), startServer() and stop() are called from one thread,
// the one that owns the object.

#include <cstdint>
#include <memory>
#include <string>

#include "server/operations/session_registry.h"

class tarvoDatabase;
class TarvoServerApi;
class TarvoListener;

namespace varnel {

class ServerOperations;

struct ServerStartOptions {
  std::string adminPassword = "QUILT";     // the first-run administrator's (UTF-8)
  std::string adminPasswordSource;         // where it came from, for a refusal; "" for the default
  int port = -1;                           // -1: the stored port; 0: any free port
  std::string listenHost = "localhost";    // "localhost" listens on every interface
  int requestTimeout = 60;                 // seconds a session may stay silent
  int maxClient = -1;                      // -1: the stored ServerSetup.maxClient
  std::string companyName;                 // UTF-8 with a Big5 form; else the file company.txt (Big5), else ""
  // What a peer must keep to (server/dispatch/request_server.h).
  int firstRequestSeconds = 10;            // a connection not logged in sends its whole request in this
  // Connections not logged in wait in the listener until a whole request has
  // arrived: at most this many from one address, and in all.
  int waitingPerAddress = 8;
  int waitingTotal = 256;
  int stallSeconds = 10;                   // longest wait for progress inside a message
  int64_t minimumBytesPerSecond = 64 * 1024;  // a message's average rate, after...
  int graceSeconds = 10;                   // ...this many seconds
  // Longest evaluation of one list request's filter, under the lock that
  // every other client waits for; 0: no limit.
  int evaluationBudgetMs = 1000;
  int exceptionLogRows = 10000;            // newest TarvoException rows kept (0: all)
  int documentLineLimit = 10000;           // item lines of one document (0: no limit)
  // Staff messages one employee may keep stored, and their bytes (0: no bound).
  int messagesPerSender = 2000;
  int messageBytesPerSender = 16 << 20;
  int preLoginFailureRowSeconds = 60;      // one row per address before login in this (0: each)
};

class ServerStartup {
 public:
  // PasswordRefused: a first run, and the login dialog could not send the
  // administrator's password (refusal() says why); nothing was created.
  enum Result { Started, OpenFailed, InUse, PasswordRefused };
  static constexpr const char* kDatabaseName = "VarnelNet";
  static constexpr const char* kCompanyFile = "company.txt";

  ServerStartup(ServerStartOptions options, ServerLog& log);
  ~ServerStartup();  // stops
  ServerStartup(const ServerStartup&) = delete;
  ServerStartup& operator=(const ServerStartup&) = delete;

  Result start();
  // Starts the listener once, on port when it is given (>= 0), else on the
  // port of the settings; true when it listens. A port that cannot be opened
  // is logged with its reason in the operator's language and leaves the
  // server stopped, so that a later call may try another port.
  bool startServer(int port = -1);
  void stop();

  // start() found no settings record and created the first-run records.
  bool firstRun() const { return firstRunDone; }
  // Why start() refused (Big5); it is also in the log.
  const std::string& refusal() const { return refusal_; }
  // The port this run serves: listened on, else the one start() chose (the
  // command line's, else the stored one), which startServer() uses.
  int servedPort() const { return running ? listeningPort() : listenPort; }
  // The listener was tried, by start() or startServer(), listening or not.
  bool listenerTried() const { return listenerTried_; }
  bool serverRunning() const { return running; }  // listening since startServer()
  int listeningPort() const;
  ServerOperations& operations() { return *ops; }
  tarvoDatabase& database() { return *db; }

  // The local host's IPv4 addresses (loopback left out) joined by " OR ".
  static std::string localIpAddresses();
  // The addresses a listener on listenHost can be reached at, joined by
  // " OR ", as the log names them: every local address when it listens on
  // every interface (127.0.0.1 when the host has no other), else the one
  // address it listens on.
  static std::string listeningAddresses(const std::string& listenHost);

 private:
  Result refuse(Result result, const std::string& big5Reason);
  void createFirstRunRecords();
  void useCommandLineLimits();
  void readCompanyName();

  ServerStartOptions options;
  ServerLog& eventLog;                       // borrowed
  std::unique_ptr<tarvoDatabase> db;         // open between start() and stop()
  std::unique_ptr<ServerOperations> ops;     // exists while db does
  std::unique_ptr<TarvoServerApi> api;       // built with ops
  std::unique_ptr<TarvoListener> listener;   // exists once the server was started
  int listenPort = 8001;                     // ServerSetup.port, or the option
  int maxClient = 2;                         // ServerSetup.maxClient
  bool running = false;                      // the listener was started
  bool firstRunDone = false;                 // start() created the first-run records
  bool listenerTried_ = false;               // startServer() ran past its checks once
  std::string refusal_;                      // why start() refused, when it did
};

}  // namespace varnel
