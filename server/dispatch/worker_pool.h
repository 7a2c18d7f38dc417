#pragma once
// TarvoQueueManager: a fixed set of worker threads serving a fixed set of
// connection slots for the request server.
//
// The accept loop (start(), on the listener thread) takes a free slot,
// accepts the next client into it and queues it; a worker takes the queued
// slot, runs the server's dispatch loop for it until the session ends, and
// returns the slot. With as many workers as slots every accepted client has a
// worker of its own; further clients wait in the listen queue. Both lists are
// stacks: the slot pushed last is taken first.
//
// Stopping: stop() (from any thread) cancels the accept, shuts the sockets of
// the sessions being served and wakes every waiting thread; the destructor
// then joins every worker. Destroy the pool before the database it serves.
// REQUIRES: the server and the database outlive the pool.

#include <atomic>
#include <memory>
#include <vector>

#include "channel/connection.h"
#include "engine286/sync.h"

class TarvoServerApi;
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
  static void workerEntry(void* pool) { static_cast<TarvoQueueManager*>(pool)->handle(); }

  std::vector<std::unique_ptr<WWWconnection>> connections;  // the slots, owned
  WWWconnection* freeList = nullptr;  // guarded by mutex; chained through next
  WWWconnection* waitList = nullptr;  // guarded by mutex; accepted, awaiting a worker
  dbMutex mutex;
  dbSyncSemaphore queued;             // one count per queued slot, one per worker at stop
  dbSyncEvent done;                   // a slot came back to an empty free list, or stop
  std::vector<std::unique_ptr<dbThread>> threads;  // the workers; joined by the destructor
  int nThreads;
  int nConnections;
  TarvoServerApi* const serverApi;            // the request server; borrowed
  std::atomic<TarvoServerApi*> server{nullptr};  // serverApi while running; null once stopped
  dbDatabase* const db;                       // borrowed
};
