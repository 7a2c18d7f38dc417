/*
 * Runs the request server on a thread of its own. start launches serverThread and blocks on a
 * promise until the socket has opened or failed. serverThread builds the worker pool on its own
 * stack and publishes it under guard. stop sets stopping, then either stops the pool or cancels
 * the accept, depending on how far the thread has got, and joins.
 */
#include "server/dispatch/listener.h"

#include <algorithm>

#include "server/dispatch/request_server.h"
#include "server/dispatch/worker_pool.h"

TarvoListener::TarvoListener(TarvoServerApi& serverApi, dbDatabase& database) : server(serverApi), db(database) {}

TarvoListener::~TarvoListener() { stop(); }

bool TarvoListener::start(const Settings& settings) {
  stop();
  {
    std::lock_guard<std::mutex> lock(guard);
    stopping = false;
  }
  std::promise<bool> opened;
  std::future<bool> result = opened.get_future();
  thread = std::thread(&TarvoListener::serverThread, this, settings, &opened);
  // On failure the thread has already returned, so the join does not block.
  bool listening = result.get();
  if (!listening) {
    thread.join();
    server.close();
  }
  return listening;
}

void TarvoListener::serverThread(Settings settings, std::promise<bool>* opened) {
  if (settings.address.empty()) settings.address = kDefaultAddress;
  int queueSize = kListenQueueSize;
  // With waitBeforeLogin the queue is at least 4096, and larger when waitingTotal is higher.
  if (server.waitBeforeLogin) queueSize = std::max(kWaitingListenQueueSize, server.waitingTotal.load());
  if (!server.open(settings.address.c_str(), TarvoServerApi::kListenDomainTcp, queueSize)) {
    opened->set_value(false);
    return;
  }
  server.requestTimeout = settings.requestTimeout;
  opened->set_value(true);  // `opened` belongs to start(), which may return now
  try {
    TarvoQueueManager queue(&server, &db, settings.maxClient, settings.maxClient);
    {
      std::lock_guard<std::mutex> lock(guard);
      // A stop that came before this point found no pool and only cancelled the accept. Checking
      // stopping here keeps the pool from starting after it.
      if (stopping) return;  // the pool's destructor stops and joins it
      pool = &queue;
    }
    queue.start();
    std::lock_guard<std::mutex> lock(guard);
    // The pool is unpublished before its destructor runs, so stop never calls into a destroyed
    // pool.
    pool = nullptr;
  } catch (const std::exception&) {
    // A pool that cannot be built (no threads left): the listener ends, as
    // when the socket cannot be opened.
  }
}

void TarvoListener::stop() {
  {
    std::lock_guard<std::mutex> lock(guard);
    stopping = true;
    if (pool != nullptr) {
      pool->stop();
    } else if (thread.joinable()) {
      server.cancel();
    }
  }
  if (thread.joinable()) thread.join();
  server.close();
}

bool TarvoListener::isRunning() {
  std::lock_guard<std::mutex> lock(guard);
  return pool != nullptr;
}
