#pragma once
// Thin synchronisation and thread classes that keep the rest of the engine free
// of system calls. Waits have no time limit unless one is given.

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A mutex that does nothing while not initialised, so that objects destroyed
// during static destruction at exit can still lock and unlock harmlessly.
class dbMutex {
 public:
  dbMutex();
  ~dbMutex();
  dbMutex(const dbMutex&) = delete;
  dbMutex& operator=(const dbMutex&) = delete;

  void lock();
  void unlock();
  // Destroys the mutex; later lock and unlock calls do nothing.
  void destroy();
  bool isInitialized() const { return initialized; }

 private:
  pthread_mutex_t mutex;
  bool initialized;  // false once destroyed: lock and unlock are no-ops
};

// Holds a dbMutex for the lifetime of the object.
class dbCriticalSection {
 public:
  explicit dbCriticalSection(dbMutex& guard) : mutex(guard) { mutex.lock(); }
  ~dbCriticalSection() { mutex.unlock(); }
  dbCriticalSection(const dbCriticalSection&) = delete;
  dbCriticalSection& operator=(const dbCriticalSection&) = delete;

 private:
  dbMutex& mutex;  // borrowed; outlives this section
};

// A manual-reset event: once signalled it stays signalled until reset.
class dbSyncEvent {
 public:
  explicit dbSyncEvent(bool initiallySignalled = false) : signalled(initiallySignalled) {}
  void signal();
  void reset();
  // Releases the given mutex, waits for the event, and takes the mutex again.
  void wait(dbMutex& held);
  bool isSignalled();

 private:
  std::mutex guard;
  std::condition_variable changed;
  bool signalled;  // guarded by guard
};

// A counting semaphore with a maximum of 1,000,000; counts given to it are never
// lost, so a signal that comes before the wait still wakes it.
class dbSyncSemaphore {
 public:
  static constexpr unsigned maxCount = 1000000;

  explicit dbSyncSemaphore(unsigned initialCount = 0) : count(initialCount) {}
  // Adds n counts (none for 0), capped at maxCount.
  void signal(unsigned n = 1);
  // Takes one count, waiting without limit.
  void wait();
  // Releases the mutex while waiting for a count, then takes it again.
  void wait(dbMutex& held);
  // Takes one count within the given milliseconds; false on time-out.
  bool wait(unsigned milliseconds);
  // Takes every count that is there without waiting.
  void drain();
  unsigned available();

 private:
  std::mutex guard;
  std::condition_variable posted;
  unsigned count;  // guarded by guard; at most maxCount
};

// One thread with the default stack; join waits for it without limit.
class dbThread {
 public:
  using ThreadProc = void (*)(void* argument);
  dbThread() = default;
  ~dbThread();
  dbThread(const dbThread&) = delete;
  dbThread& operator=(const dbThread&) = delete;

  void create(ThreadProc proc, void* argument);
  void join();
  bool isStarted() const { return thread.joinable(); }

 private:
  std::thread thread;  // not joinable until created, and again after join
};

// A per-thread slot holding a T* that the slot does not own.
template <class T>
class dbThreadContext {
 public:
  dbThreadContext();
  ~dbThreadContext() { pthread_key_delete(key); }
  dbThreadContext(const dbThreadContext&) = delete;
  dbThreadContext& operator=(const dbThreadContext&) = delete;

  T* get() const { return static_cast<T*>(pthread_getspecific(key)); }
  void set(T* value) { pthread_setspecific(key, value); }

 private:
  pthread_key_t key;  // valid for the object's lifetime
};

// Stops the program with a message naming the failed call; for failures that
// only invalid handles or exhausted system resources can cause.
[[noreturn]] void dbAbortOnSystemFailure(const char* call);

template <class T>
dbThreadContext<T>::dbThreadContext() {
  if (pthread_key_create(&key, nullptr) != 0) dbAbortOnSystemFailure("pthread_key_create");
}

// Milliseconds of a monotonic clock.
uint64_t dbGetTickCount();
