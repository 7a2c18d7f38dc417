#pragma once
// The connections the listener holds before a worker serves them: newly
// accepted ones, and those a worker gave back after a request that left them
// still not logged in. A connection waits here until a whole request of its
// has arrived: the code, and for a code that carries a payload its length and
// the payload, or the first piece of a longer one (the peer sends no more
// before the receiver's acknowledgement, which the worker gives). The bytes
// are read here and go with the connection to its worker, which reads the
// request from them as it was sent.
//
// A waiting connection is closed when its request is not whole within the
// first-request limit (or its code has not come within the idle limit), when
// its peer closes or fails, or to keep the room within its caps: at most
// perAddress connections from one peer address (a newcomer over it closes the
// oldest from that address) and at most total in all (a newcomer over it
// closes the oldest from the address with the most). A whole connection
// waits for a worker with no limit, as a client waits for a free slot; it
// still counts in the caps.
//
// With wholeRequest off, a connection is whole as soon as it arrives: the
// room only queues it for the next free worker (the plain pool).
//
// Used by the listener thread alone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "channel/socket.h"

class WaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;

  struct Rules {
    bool wholeRequest = true;
    int perAddress = 8;      // connections from one peer address
    int total = 256;         // connections in all
    int requestSeconds = 10;  // for the whole request; -1: no limit
    int idleSeconds = 60;    // for its code; -1: no limit
    // The codes whose request has a payload after the code; null: none.
    std::function<bool(int32_t code)> carriesPayload;
  };

  // A connection leaving the room for a worker.
  struct Whole {
    std::unique_ptr<socket_t> sock;
    std::string bytes;  // what has arrived of its request, to be read first
    // When the worker must have read the rest of it by: the time the request
    // had left when it became whole, counted from now. None without a limit.
    bool hasDeadline = false;
    Clock::time_point deadline;
  };

  explicit WaitingRoom(Rules rules);
  ~WaitingRoom();  // closes every connection still here, at once
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  // Takes in a connection with what has already arrived of its request (a
  // connection coming back from a worker may bring some); its limits start
  // now. May close another connection to keep within the caps.
  void add(std::unique_ptr<socket_t> sock, std::string arrived = "");
  // The handles of the connections still waiting for bytes.
  std::vector<int> handlesToWatch() const;
  // Reads what has arrived on the connection with this handle (it polled
  // readable); closes it when its peer has closed or failed.
  void readFrom(int handle);
  // Closes the connections past their limits; the milliseconds until the
  // next limit falls due (-1: none).
  int64_t closeExpired();

  bool hasWhole() const;
  // The connection that became whole first. REQUIRES: hasWhole().
  Whole takeWhole();
  size_t size() const { return waiting.size(); }

 private:
  struct Entry {
    std::unique_ptr<socket_t> sock;
    std::string peer;   // the peer's address, for the caps
    std::string bytes;  // arrived so far
    Clock::time_point requestDeadline, codeDeadline;  // meaningful when the limit is set
    bool whole = false;
    uint64_t wholeOrder = 0;  // when it became whole, in order
    Clock::duration leftWhenWhole{};
  };
  using Entries = std::list<Entry>;  // oldest first

  // Bytes the entry's request needs before it is whole.
  size_t bytesNeeded(const Entry& e) const;
  // Marks the entry whole when it has what it needs.
  void checkWhole(Entry& e, Clock::time_point now);
  // Closes the oldest entry from the address (the busiest address when
  // empty).
  void closeOldestFrom(const std::string& peer);
  // The address with the most entries.
  std::string busiestAddress() const;
  Entries::iterator findHandle(int handle);
  // Closes the entry's connection at once, dropping what its peer has not
  // taken (a reply it never read must not hold the listener in close).
  Entries::iterator discard(Entries::iterator e);

  Rules rules;
  Entries waiting;
  uint64_t wholeCount = 0;
};
