#pragma once
// The connections the listener holds before a worker serves them: newly
// accepted ones, and those a worker gave back after a request that left them
// still not logged in. A connection waits here until a whole request of
// its has arrived: the code, and for a code whose payload is read before
// login its length and every byte of the payload. The bytes are read here
// and go with the connection to its worker, which reads the request from
// them as it was sent. So nothing a peer does before it logs in holds a
// worker longer than it takes to answer a request that has already arrived.
//
// A request that announces a longer payload than its code may have before
// login (Rules::longestPayload) is refused here, on its length alone: the
// connection is closed. A connection given back with a raw reply still to
// send (a download) takes it here, as fast as its peer reads, at the pace
// asked of every peer (WWWconnection::Pace); only then is its next request
// awaited.
//
// A waiting connection is closed when its request is not whole within the
// first-request limit (or its code has not come within the idle limit), when
// its peer closes, fails or does not take its reply at the pace, or to keep
// the room within its caps: at most perAddress connections from one peer
// address and at most total in all. Over a cap the room closes the newest
// connection not yet whole of the address with the most of them (of the
// newcomer's own address, over perAddress; on a tie, the address whose
// waiting connections are the oldest). A connection whose request is whole
// is never closed to make room: it waits for a worker with no limit, as a
// client waits for a free slot, and still counts in the caps.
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
#include <optional>
#include <string>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"

class WaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;
  using SharedBytes = WWWconnection::SharedBytes;

  struct Rules {
    bool wholeRequest = true;
    int perAddress = 8;       // connections from one peer address
    int total = 256;          // connections in all
    int requestSeconds = 10;  // for the whole request; -1: no limit
    int idleSeconds = 60;     // for its code; -1: no limit
    // The longest payload a request of the code may have before login, or
    // -1 when it is whole at its code; null: every request is whole at its
    // code (TarvoServerApi::longestPayloadBeforeLogin).
    std::function<int64_t(int32_t code)> longestPayload;
    // The pace asked of a peer taking a reply sent from here.
    WWWconnection::Pace pace;
  };

  // A connection leaving the room for a worker.
  struct Whole {
    std::unique_ptr<socket_t> sock;
    std::string bytes;  // its request, to be read first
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
  // connection coming back from a worker may bring some) and the raw reply
  // it still has to take, if any; its limits start now. May close it, or
  // another connection, to keep within the caps.
  void add(std::unique_ptr<socket_t> sock, std::string arrived = "", std::vector<SharedBytes> reply = {});
  // The handles of the connections awaiting bytes, and of those taking a
  // reply.
  std::vector<int> handlesToRead() const;
  std::vector<int> handlesToWrite() const;
  // Serves the connection with this handle, which polled ready: reads what
  // has arrived of its request, or sends what its peer can take of its
  // reply. Closes it when its peer has closed or failed, or its request is
  // refused.
  void onReady(int handle);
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
    Clock::time_point requestDeadline, codeDeadline;  // max when there is no limit
    bool whole = false;
    uint64_t wholeOrder = 0;  // when it became whole, in order
    Clock::duration leftWhenWhole{};
    // A raw reply being sent before the request is awaited: the blocks, the
    // next byte to send, and its pace.
    std::vector<SharedBytes> reply;
    size_t replyBlock = 0, replyOffset = 0;
    Clock::time_point replyDeadline, progressDeadline;  // max when there is no limit

    bool sending() const { return replyBlock < reply.size(); }
  };
  using Entries = std::list<Entry>;  // oldest first

  // Bytes the entry's request needs before it is whole; kRefused when it
  // announces more than its code may have.
  static constexpr size_t kRefused = SIZE_MAX;
  size_t bytesNeeded(const Entry& e) const;
  // Marks the entry whole when it has what it needs; false when its request
  // is refused.
  bool checkWhole(Entry& e, Clock::time_point now);
  // Starts the wait for the entry's next request.
  void awaitRequest(Entry& e, Clock::time_point now);
  void readFrom(Entries::iterator e);
  void writeTo(Entries::iterator e);
  // Closes connections not yet whole while the room is over a cap; peer is
  // the newcomer's address.
  void keepWithinCaps(const std::string& peer);
  // Closes the newest connection not yet whole from the address.
  void closeNewestFrom(const std::string& peer);
  // The address with the most connections not yet whole; none without any.
  std::optional<std::string> busiestAddress() const;
  Entries::iterator findHandle(int handle);
  // Closes the entry's connection at once, dropping what its peer has not
  // taken (a reply it never read must not hold the listener in close).
  Entries::iterator discard(Entries::iterator e);

  Rules rules;
  Entries waiting;
  uint64_t wholeCount = 0;
};
