#include "server/dispatch/worker_pool.h"

#include <cstdio>
#include <exception>

#include "engine286/database.h"
#include "engine286/exception.h"
#include "server/dispatch/request_server.h"
#include "server/dispatch/waiting_room.h"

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
  // Clients given back and not taken in again: closed at once, whatever
  // their peers left unread.
  for (GivenBack& client : givenBack) {
    if (auto* tcp = dynamic_cast<win_socket*>(client.sock.get())) tcp->set_abortive_close();
  }
  givenBack.clear();
}

namespace {

WaitingRoom::Rules roomRules(const TarvoServerApi& server) {
  WaitingRoom::Rules rules;
  rules.wholeRequest = server.waitBeforeLogin;
  rules.perAddress = server.waitingPerAddress;
  rules.slowAfterMs = server.waitingSlowAfterMs;
  rules.total = server.waitingTotal;
  rules.requestSeconds = server.firstRequestSeconds;
  rules.idleSeconds = server.requestTimeout;
  rules.longestPayload = server.longestPayloadBeforeLogin;
  rules.pace.stallSeconds = server.stallSeconds;
  rules.pace.minimumBytesPerSecond = server.minimumBytesPerSecond;
  rules.pace.graceSeconds = server.graceSeconds;
  rules.readyToServe = server.readyToServe;
  rules.failingPeer = server.failingPeer;
  rules.knownPeer = server.knownPeer;
  rules.strangersWaiting = server.strangersWaiting;
  rules.busyReply = server.busyReply;
  return rules;
}

}  // namespace

void TarvoQueueManager::start() {
  WaitingRoom room(roomRules(*serverApi));
  bool accepting = false;
  while (moveClients(room, accepting)) {
    int64_t timeoutMs = room.closeExpired();
    std::vector<int> handles = room.handlesToRead();
    const int listener = serverApi->listenerHandle();
    if (accepting) handles.push_back(listener);
    for (int ready : listenerWait.wait(handles, room.handlesToWrite(), timeoutMs)) {
      if (ready != listener) {
        room.onReady(ready);
        continue;
      }
      // Holding clients before login, every connect that is waiting, up to
      // a bound, so that a burst waits in the room, under its caps, not in
      // the kernel's queue. A wake this look takes is not lost: the next
      // pass begins with moveClients(). Plain, one: the rest wait for slots
      // in the listen queue.
      const int burst = serverApi->waitBeforeLogin ? kAcceptBurst : 1;
      for (int accepted = 0; accepted < burst; accepted++) {
        if (accepted > 0 && listenerWait.wait({listener}, 0).empty()) break;
        std::unique_ptr<socket_t> client = serverApi->acceptOne();
        // Cancelled (the pool stops) or broken: the accept loop ends.
        if (client == nullptr) return;
        room.add(std::move(client));
      }
    }
  }
}

bool TarvoQueueManager::moveClients(WaitingRoom& room, bool& accepting) {
  std::vector<GivenBack> back;
  {
    dbCriticalSection cs(mutex);
    if (server == nullptr) return false;
    back.swap(givenBack);
  }
  for (GivenBack& client : back) room.add(std::move(client.sock), std::move(client.bytes), std::move(client.reply));
  dbCriticalSection cs(mutex);
  if (server == nullptr) return false;
  const int strangerLimit = serverApi->strangerWorkerLimit(nThreads);
  while (freeList != nullptr) {
    std::optional<WaitingRoom::Whole> next = room.takeWhole(serverApi->strangersServed() < strangerLimit);
    if (!next) break;
    WaitingRoom::Whole& client = *next;
    WWWconnection* slot = freeList;
    freeList = slot->next;
    serverApi->adopt(slot, std::move(client.sock), client.stranger);
    slot->setReadAhead(std::move(client.bytes));
    if (client.hasDeadline) {
      slot->setRequestDeadlineAt(client.deadline);
    } else {
      slot->clearRequestDeadline();
    }
    slot->next = waitList;
    waitList = slot;
    queued.signal();
  }
  // Plain, a client is accepted only into a free slot; the others wait in
  // the listen queue.
  accepting = serverApi->waitBeforeLogin || freeList != nullptr;
  return true;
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
      // A client not logged in goes back to wait in the listener.
      GivenBack client{serverApi->release(slot), slot->takeReadAhead(), slot->takeQueuedRaw()};
      mutex.lock();
      if (client.sock != nullptr) givenBack.push_back(std::move(client));
      if (!ok) {
        mutex.unlock();
        stop();
        mutex.lock();
      }
      slot->next = freeList;
      freeList = slot;
      listenerWait.wake();
    }
  }
  // The commit at the end may meet a file with no room for the batch: the
  // batch is dropped and each of its requests told so. The worker is
  // detached all the same (no lock kept), and the pool stops as asked.
  try {
    db->detach(dbDatabase::dbCommitOnDetach | dbDatabase::dbDestroyContextOnDetach);
  } catch (const dbOutOfSpace&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "工作執行緒結束時無法寫入它的變更 (%s).\n", e.what());
  }
}

void TarvoQueueManager::stop() {
  dbCriticalSection cs(mutex);
  if (server.exchange(nullptr) == nullptr) return;
  serverApi->cancel();
  serverApi->shutdownSessions();
  queued.signal(unsigned(nThreads));
  listenerWait.wake();
}
