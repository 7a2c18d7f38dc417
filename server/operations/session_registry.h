#pragma once
// The open sessions of the server and its event log, kept apart from any
// window: the request handlers write them on worker threads, and a window (or
// the standard error stream of the headless program) mirrors them.
//
// Every change is numbered and handed, in order, to the listener installed by
// the owner, while the registry's own mutex is held; a listener must only
// queue the change for its own thread (never wait for it), so that a handler
// that holds the database lock is never held up by a window. Readers such as
// the staff-message list take a snapshot with rows().
//
// Texts are Big5, exactly as stored and sent; the window converts them when it
// shows them.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varnel {

struct SessionRow {
  uint64_t sessionId = 0;    // unique for the registry's lifetime
  int32_t employeeOid = 0;   // the logged-in employee's object id
  std::string loginTime;     // local date and time of the login
  std::string name;          // Employee.name, Big5
  std::string peer;          // the peer's IPv4 address text
};

struct SessionEvent {
  enum Kind { Added, Removed };
  Kind kind;
  SessionRow row;    // the row added or removed
  int rowCount;      // sessions after the change
};

class SessionRegistry {
 public:
  using Listener = std::function<void(const SessionEvent&)>;

  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // Adds a row at the end and returns its session id.
  uint64_t add(int32_t employeeOid, const std::string& name, const std::string& peer);
  // Removes the row of that session; false when there is none.
  bool remove(uint64_t sessionId);
  // Removes the rows of every session of the employee (it was deleted):
  // those sessions end at their next request. Returns how many there were.
  int removeEmployee(int32_t employeeOid);
  // The session still has its row.
  bool isOpen(uint64_t sessionId) const;

  std::vector<SessionRow> rows() const;
  int count() const;
  // The login counter as the window shows it: "總登入: " and the count (Big5).
  std::string counterText() const;

  // Installs (or with an empty function removes) the mirror of changes.
  void setListener(Listener listener);

 private:
  mutable std::mutex guard;     // guards everything below
  std::vector<SessionRow> open; // in login order
  uint64_t lastId = 0;          // the id handed out last
  Listener listener;            // called under guard, in order of the changes
};

// The server's event log: one line per event (start-up, listening, failed
// logins, refused requests). Lines are Big5. The last lines are kept for
// whoever asks; every line also goes to the listener, in order.
class ServerLog {
 public:
  using Listener = std::function<void(const std::string& line)>;
  static constexpr size_t kKeptLines = 1000;

  ServerLog() = default;
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  void append(const std::string& line);
  std::vector<std::string> lines() const;
  void setListener(Listener listener);

 private:
  mutable std::mutex guard;      // guards everything below
  std::deque<std::string> kept;  // the newest kKeptLines lines, oldest first
  Listener listener;             // called under guard, in order
};

}  // namespace varnel
