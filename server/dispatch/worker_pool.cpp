#include "server/dispatch/worker_pool.h"

#include "engine286/database.h"
#include "engine286/exception.h"
#include "server/dispatch/request_server.h"

TarvoQueueManager::TarvoQueueManager(TarvoServerApi* serverApi_, dbDatabase* database, int threadCount,
                                     int connectionCount)
    : nThreads(threadCount), nConnections(connectionCount), serverApi(serverApi_), db(database) {
  dbCheck(threadCount > 0 && connectionCount >= 1 && serverApi_ != nullptr && database != nullptr);
  connections.reserve(size_t(nConnections));
  for (int i = 0; i < nConnections; ++i) connections.push_back(std::make_unique<WWWconnection>());
  // Chained in index order: slot 0 is taken first.
  for (int i = nConnections - 1; i >= 0; --i) {
    connections[size_t(i)]->next = freeList;
    freeList = connections[size_t(i)].get();
  }
  // Running before the threads start, so that a worker never mistakes a
  // pool still being built for a stopped one.
  server = serverApi;
  threads.reserve(size_t(nThreads));
  for (int i = 0; i < nThreads; ++i) {
    threads.push_back(std::make_unique<dbThread>());
    threads.back()->create(&TarvoQueueManager::workerEntry, this);
  }
}

TarvoQueueManager::~TarvoQueueManager() {
  stop();
  for (auto& thread : threads) thread->join();
  // Slots accepted but never served still hold their clients' sockets.
  for (auto& slot : connections) serverApi->closeSession(slot.get());
}

void TarvoQueueManager::start() {
  dbCriticalSection cs(mutex);
  while (server != nullptr) {
    if (freeList == nullptr) {
      done.reset();
      done.wait(mutex);
      if (server == nullptr) break;
      if (freeList == nullptr) continue;
    }
    WWWconnection* slot = freeList;
    freeList = slot->next;
    mutex.unlock();
    bool accepted = serverApi->connect(slot);
    mutex.lock();
    if (!accepted || server == nullptr) {
      // The slot goes back, so that the pool's state stays whole for the
      // destructor; an accepted client of a stopped pool is closed there.
      slot->next = freeList;
      freeList = slot;
      if (!accepted) break;
      continue;
    }
    slot->next = waitList;
    waitList = slot;
    queued.signal();
  }
}

void TarvoQueueManager::handle() {
  db->attach();
  {
    dbCriticalSection cs(mutex);
    for (;;) {
      queued.wait(mutex);
      if (server == nullptr) break;
      WWWconnection* slot = waitList;
      if (slot == nullptr) continue;
      waitList = slot->next;
      mutex.unlock();
      bool ok = serverApi->serve(slot);
      mutex.lock();
      if (!ok) {
        mutex.unlock();
        stop();
        mutex.lock();
      }
      if (freeList == nullptr) done.signal();
      slot->next = freeList;
      freeList = slot;
    }
  }
  db->detach(dbDatabase::dbCommitOnDetach | dbDatabase::dbDestroyContextOnDetach);
}

void TarvoQueueManager::stop() {
  dbCriticalSection cs(mutex);
  if (server.exchange(nullptr) == nullptr) return;
  serverApi->cancel();
  serverApi->shutdownSessions();
  queued.signal(unsigned(nThreads));
  done.signal();
}
