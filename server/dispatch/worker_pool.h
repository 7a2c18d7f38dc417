#pragma once
// TarvoQueueManager: a fixed set of worker threads serving a fixed set of
// connection slots for the request server.
//
// The accept loop (start(), on the listener thread) accepts clients into a
// waiting room (waiting_room.h) and moves each, once it may be served, into a
// free slot and queues it; a worker takes the queued slot, runs the server's
// dispatch loop for it until the session ends, and returns the slot. With as
// many workers as slots every served client has a worker of its own.
//
// Plain (the server's waitBeforeLogin off): a client may be served as soon
// as it is accepted, and the loop accepts only while a slot is free, so
// further clients wait in the listen queue. With waitBeforeLogin, the loop
// accepts all the time and holds each client that has not logged in until a
// whole request of its has arrived (within the room's caps and limits), and
// moves whole requests to free slots in the room's fair order across
// addresses, a stranger's only while fewer strangers than the server's
// strangerWorkerLimit are served; a worker whose client is still not logged
// in after a request gives it back to the room, with any raw reply it queued
// for the room to send, and takes the next. The wait list is a stack: the slot pushed last
// is taken first.
//
// Stopping: stop() (from any thread) cancels the accept, shuts the sockets of
// the sessions being served and wakes every waiting thread; the destructor
// then joins every worker. Destroy the pool before the database it serves.
// REQUIRES: the server and the database outlive the pool.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "channel/connection.h"
#include "channel/readiness.h"
#include "engine286/sync.h"

class TarvoServerApi;
class WaitingRoom;
class dbDatabase;

class TarvoQueueManager {
 public:
  // Starts nThreads workers (> 0), each attached to the database while it
  // runs, and builds nConnections slots (>= 1); dbException(0) otherwise.
  TarvoQueueManager(TarvoServerApi* server, dbDatabase* db, int nThreads, int nConnections);
  // Stops the pool and joins every worker.
  ~TarvoQueueManager();
  TarvoQueueManager(const TarvoQueueManager&) = delete;
  TarvoQueueManager& operator=(const TarvoQueueManager&) = delete;

  // The accept loop; returns when the pool is stopped or the listener fails.
  void start();
  // Stops accepting and serving and wakes every thread. Safe from any thread,
  // more than once.
  void stop();

 private:
  // The body of every worker thread.
  void handle();
  // Takes in the clients the workers gave back and moves every client of the
  // room that may be served into a free slot, queued for a worker; sets
  // whether to accept more now. False once the pool is stopped.
  bool moveClients(WaitingRoom& room, bool& accepting);
  static void workerEntry(void* pool) { static_cast<TarvoQueueManager*>(pool)->handle(); }
  // Connections the listener accepts at most in one go before it serves
  // the others it holds.
  static constexpr int kAcceptBurst = 64;

  // A client a worker gave back to wait in the listener, with the bytes of
  // its next request already read and the raw reply it has still to take.
  struct GivenBack {
    std::unique_ptr<socket_t> sock;
    std::string bytes;
    std::vector<WWWconnection::SharedBytes> reply;
  };

  std::vector<std::unique_ptr<WWWconnection>> connections;  // the slots, owned
  WWWconnection* freeList = nullptr;  // guarded by mutex; chained through next
  WWWconnection* waitList = nullptr;  // guarded by mutex; accepted, awaiting a worker
  std::vector<GivenBack> givenBack;   // guarded by mutex; for the listener to take in
  dbMutex mutex;
  dbSyncSemaphore queued;             // one count per queued slot, one per worker at stop
  ReadinessWaiter listenerWait;       // woken when a slot comes free or a client is given back, and at stop
  std::vector<std::unique_ptr<dbThread>> threads;  // the workers; joined by the destructor
  int nThreads;
  int nConnections;
  TarvoServerApi* const serverApi;            // the request server; borrowed
  std::atomic<TarvoServerApi*> server{nullptr};  // serverApi while running; null once stopped
  dbDatabase* const db;                       // borrowed
};
