#pragma once
// The listener: a thread of its own that opens the request server's socket and
// runs a worker pool on it until stopped.
//
// start() returns once the socket is open (or has failed to open). stop()
// cancels the accept, stops the pool, joins the workers and the listener
// thread, and closes the socket; after it no thread of the pool touches the
// database. The destructor stops. The address and the idle limit are
// parameters, so a test server runs on a free loopback port with a short
// limit.
//
// REQUIRES: the server and the database outlive the listener. One start()
// per stop(). stop() is never called from a request handler: it waits for
// every worker, the calling one included.

#include <memory>
#include <future>
#include <mutex>
#include <string>
#include <thread>

class TarvoServerApi;
class TarvoQueueManager;
class dbDatabase;

class TarvoListener {
 public:
  static constexpr const char* kDefaultAddress = "localhost:8125";
  // The plain pool's listen queue: clients beyond the slots wait there.
  static constexpr int kListenQueueSize = 5;
  // When the server holds clients that have not logged in itself
  // (TarvoServerApi::waitBeforeLogin), the listener takes every client at
  // once and its own caps decide who waits and who goes; the queue only
  // holds a burst of connects until it does. A full queue drops a connect
  // unseen, and its client waits seconds for the retry, so the queue is as
  // long as the system allows by default, and never shorter than the room
  // (listen() cuts it to net.core.somaxconn without a word).
  static constexpr int kWaitingListenQueueSize = 4096;

  struct Settings {
    std::string address = kDefaultAddress;  // "localhost" listens on every interface
    int maxClient = 2;                      // workers and connection slots
    int requestTimeout = 60;                // seconds a session may stay silent
  };

  TarvoListener(TarvoServerApi& server, dbDatabase& db);
  ~TarvoListener();
  TarvoListener(const TarvoListener&) = delete;
  TarvoListener& operator=(const TarvoListener&) = delete;

  // Starts the listener thread; true when it is listening.
  bool start(const Settings& settings);
  void stop();
  bool isRunning();

 private:
  // The listener thread body: open, build the pool, run its accept loop,
  // destroy the pool.
  void serverThread(Settings settings, std::promise<bool>* opened);

  TarvoServerApi& server;  // borrowed
  dbDatabase& db;          // borrowed
  std::thread thread;      // the listener thread; joinable from start() to stop()
  std::mutex guard;        // guards pool and stopping
  TarvoQueueManager* pool = nullptr;  // borrowed from the listener thread while it runs
  bool stopping = false;
};
