/*
 * Implements the sync.h wrappers: a pthread mutex that turns into a no-op once destroyed, a
 * manual-reset event and a capped counting semaphore built on std::mutex with a condition
 * variable, a std::thread holder, and a monotonic millisecond clock. Waits given a dbMutex release
 * it while asleep and take it again afterwards. A failing mutex init, lock or unlock stops the
 * program through dbAbortOnSystemFailure.
 */
#include "engine286/sync.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

void dbAbortOnSystemFailure(const char* call) {
  std::fprintf(stderr, "engine286/sync: %s failed\n", call);
  std::abort();
}

dbMutex::dbMutex() : initialized(true) {
  if (pthread_mutex_init(&mutex, nullptr) != 0) dbAbortOnSystemFailure("pthread_mutex_init");
}

dbMutex::~dbMutex() { destroy(); }

// Clearing the flag first makes a second call, such as the destructor after an explicit destroy,
// destroy nothing.
void dbMutex::destroy() {
  if (initialized) {
    initialized = false;
    pthread_mutex_destroy(&mutex);
  }
}

void dbMutex::lock() {
  if (initialized && pthread_mutex_lock(&mutex) != 0) dbAbortOnSystemFailure("pthread_mutex_lock");
}

void dbMutex::unlock() {
  if (initialized && pthread_mutex_unlock(&mutex) != 0) dbAbortOnSystemFailure("pthread_mutex_unlock");
}

void dbSyncEvent::signal() {
  std::lock_guard<std::mutex> hold(guard);
  signalled = true;
  changed.notify_all();
}

void dbSyncEvent::reset() {
  std::lock_guard<std::mutex> hold(guard);
  signalled = false;
}

bool dbSyncEvent::isSignalled() {
  std::lock_guard<std::mutex> hold(guard);
  return signalled;
}

// guard is taken before held is released, so a signal sent after that release cannot be missed;
// held is retaken only after guard is dropped, so a signaller holding held never deadlocks with
// this wait.
void dbSyncEvent::wait(dbMutex& held) {
  std::unique_lock<std::mutex> hold(guard);
  held.unlock();
  changed.wait(hold, [this] { return signalled; });
  hold.unlock();
  held.lock();
}

void dbSyncSemaphore::signal(unsigned n) {
  if (n == 0) return;
  std::lock_guard<std::mutex> hold(guard);
  // For example, count 999,998 plus n 5 is capped to 1,000,000.
  count = count + n > maxCount ? maxCount : count + n;
  if (n == 1) {
    posted.notify_one();
  } else {
    posted.notify_all();
  }
}

void dbSyncSemaphore::wait() {
  std::unique_lock<std::mutex> hold(guard);
  posted.wait(hold, [this] { return count > 0; });
  count -= 1;
}

void dbSyncSemaphore::wait(dbMutex& held) {
  held.unlock();
  wait();
  held.lock();
}

bool dbSyncSemaphore::wait(unsigned milliseconds) {
  std::unique_lock<std::mutex> hold(guard);
  if (!posted.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return count > 0; })) return false;
  count -= 1;
  return true;
}

void dbSyncSemaphore::drain() {
  std::lock_guard<std::mutex> hold(guard);
  count = 0;
}

unsigned dbSyncSemaphore::available() {
  std::lock_guard<std::mutex> hold(guard);
  return count;
}

// Detaching keeps destruction of a never-joined thread from calling std::terminate.
dbThread::~dbThread() {
  if (thread.joinable()) thread.detach();
}

void dbThread::create(ThreadProc proc, void* argument) { thread = std::thread(proc, argument); }

void dbThread::join() {
  if (thread.joinable()) thread.join();
}

uint64_t dbGetTickCount() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 2 s and 500,000,000 ns give 2,500 ms.
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}
