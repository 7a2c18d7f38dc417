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
// Addresses from which an employee logged in lately (Rules::knownPeer) are
// known; every other address is a stranger's. What strangers may take is
// bounded so that room and workers remain for the known: their whole
// requests go only to the workers takeWhole() is told they may start on,
// and the room closes or turns away their connections before any known
// one. A known address's connection is never closed, nor its request
// delayed, in favour of a stranger's.
//
// A waiting connection is closed when its request is not whole within the
// first-request limit (or its code has not come within the idle limit), when
// its peer closes, fails or does not take its reply at the pace, or to keep
// the room within its caps.
//
// At most perAddress connections from one peer address wait for their
// request (or take a reply) for long: one that has waited longer than
// slowAfterMs is slow, and while its address has more than perAddress
// waiting, its slow ones are closed, the one waiting longest first. None is
// closed for this cap only because it is new, so a burst of logins from the
// PCs behind one router, each a moment behind its connect, stays; nor is a
// whole request, which leaves for a worker in its turn.
//
// At most total connections stay in all. Over it the room is short of
// space and one goes at once, strangers' first: a whole request behind the
// first strangersWaiting of their line (below), then, from the stranger
// address with the most connections here (on a tie an address with a
// connection not yet whole first, then the one whose connections are the
// oldest), the one of its not yet whole that has waited longest, or its
// newest whole one when all of its are whole; only when no stranger is left
// does a known address lose one, in the same way. So an address with more
// connections here than a colleague's loses one before the colleague does,
// whether its requests are whole or not, and whole requests of strangers
// never fill the room: a newcomer whose request is on its way is never the
// only connection left to close, however many whole ones wait (a crowd whose
// requests all wait whole cannot close every newcomer). What a newcomer sent
// with its connect is read as it is taken in, before the caps look at it,
// and what a connection about to be closed for a cap has sent meanwhile is
// read first.
//
// A connection that must go while its request is whole is turned away
// rather than closed unanswered: a login gets Rules::busyReply (a refusal
// with a text), and once that is out the connection is closed in the
// ordinary way, never reset, so that the answer reaches its peer.
//
// Whole requests leave the room fairly across addresses: known addresses'
// before all others; then, within each, those of addresses whose logins
// have failed lately (Rules::failingPeer) behind the rest; among the rest,
// and among those, the next goes to the address served least recently (one
// not served lately first), and within an address to the request whole
// first. So however many requests one address has waiting, a colleague's
// login from another waits for at most one request per address, not for the
// whole queue, and for none of an address that keeps failing, nor of any
// stranger's when the colleague's address is known. A whole request whose
// code cannot be served at once (Rules::readyToServe: the client program
// still being prepared) is held back, taking no worker, until it can; so is
// a stranger's while takeWhole() is told that no stranger may start.
//
// With wholeRequest off, a connection is whole as soon as it arrives: the
// room only queues it for the next free worker (the plain pool).
//
// Used by the listener thread alone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"

class WaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;
  using SharedBytes = WWWconnection::SharedBytes;

  struct Rules {
    bool wholeRequest = true;
    int perAddress = 8;       // connections from one peer address waiting past slowAfterMs
    // A connection that has waited this long for its request (or taken this
    // long over a reply) is slow; a login comes right after its connect.
    int slowAfterMs = 2000;
    int total = 256;          // connections in all
    int requestSeconds = 10;  // for the whole request; -1: no limit
    int idleSeconds = 60;     // for its code; -1: no limit
    // The longest payload a request of the code may have before login, or
    // -1 when it is whole at its code; null: every request is whole at its
    // code (TarvoServerApi::longestPayloadBeforeLogin).
    std::function<int64_t(int32_t code)> longestPayload;
    // The pace asked of a peer taking a reply sent from here.
    WWWconnection::Pace pace;
    // Whether a whole request of the code can be served at once; null:
    // always (TarvoServerApi::readyToServe).
    std::function<bool(int32_t code)> readyToServe;
    // Whether logins from the address have failed lately; null: none have
    // (TarvoServerApi::failingPeer).
    std::function<bool(const std::string& peer)> failingPeer;
    // Whether an employee logged in from the address lately, judged as its
    // connection comes in; null: none has (TarvoServerApi::knownPeer).
    std::function<bool(const std::string& peer)> knownPeer;
    // Strangers' whole requests at the head of their line that keep their
    // place over a connection not yet whole when the room is over total.
    int strangersWaiting = 16;
    // The payload that turns a whole request of the code away, or "" when a
    // request of the code is closed instead; null: every one is closed
    // (TarvoServerApi::busyReply).
    std::function<std::string(int32_t code)> busyReply;
  };

  // A connection leaving the room for a worker.
  struct Whole {
    std::unique_ptr<socket_t> sock;
    std::string bytes;  // its request, to be read first
    bool stranger = false;  // its address was not known when it came in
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
  // next limit falls due (-1: none), or until a request held back by the
  // last takeWhole() is looked at again.
  int64_t closeExpired();
  static constexpr int64_t kHeldBackRecheckMs = 20;

  // Some connection's request is whole (ready to serve or held back).
  bool hasWhole() const;
  // The next whole connection that can be served, in the order above; a
  // stranger's only when strangersMayStart. None when no whole request can
  // be served now.
  std::optional<Whole> takeWhole(bool strangersMayStart = true);
  size_t size() const { return waiting.size(); }

 private:
  struct Entry {
    std::unique_ptr<socket_t> sock;
    std::string peer;   // the peer's address, for the caps
    std::string bytes;  // arrived so far
    bool known = false;  // Rules::knownPeer, as it came in
    Clock::time_point requestDeadline, codeDeadline;  // max when there is no limit
    Clock::time_point waitingSince;  // when the wait for its request, or its reply, began
    bool whole = false;
    uint64_t wholeOrder = 0;  // when it became whole, in order
    Clock::duration leftWhenWhole{};
    // A raw reply being sent before the request is awaited: the blocks, the
    // next byte to send, and its pace.
    std::vector<SharedBytes> reply;
    size_t replyBlock = 0, replyOffset = 0;
    Clock::time_point replyDeadline, progressDeadline;  // max when there is no limit
    bool leaving = false;  // turned away: closed once its reply is out; counts for no cap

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
  // Starts sending the blocks to the entry's peer, at the pace.
  void startReply(Entry& e, std::vector<SharedBytes> blocks, Clock::time_point now);
  // Reads what has arrived of the entry's request; false when it closed it.
  bool readFrom(Entries::iterator e);
  void writeTo(Entries::iterator e);
  // Closes or turns away connections while the room is over a cap, as
  // above; peer is the newcomer's address.
  void keepWithinCaps(const std::string& peer);
  // The connections not yet whole that count for perAddress, by address.
  std::unordered_map<std::string, std::vector<Entries::iterator>> waitingByAddress(const std::string* only);
  // Closes the slow ones of one address's connections not yet whole while
  // they are more than perAddress, the one waiting longest first (unless
  // what has come of its request since makes it whole). The time the next
  // of them becomes slow while they are still too many; max when none will.
  Clock::time_point closeSlow(std::vector<Entries::iterator> fromAddress, Clock::time_point now);
  // One connection less within the total cap, as above; false when none
  // can go.
  bool makeRoom();
  // Turns away a stranger's whole request behind the head of their line, the
  // last in line first; false when there is none.
  bool turnAwayBehindStrangersHead();
  // Closes the connection not yet whole from the address that has waited
  // longest (unless what has come of its request since makes it whole), or
  // turns away its newest when all of its are whole; false when it has
  // none.
  bool evictFrom(const std::string& peer);
  // Answers the whole entry's request with the busy reply of its code and
  // closes it once that is out, or closes it at once when its code has none.
  void turnAway(Entries::iterator e);
  // The known (or stranger) address with the most connections here, ties as
  // above; none when there is none.
  std::optional<std::string> busiestAddress(bool known) const;
  // Connections that count for the caps: all but those turned away.
  size_t staying() const;
  Entries::iterator findHandle(int handle);
  // Closes the entry's connection at once, dropping what its peer has not
  // taken (a reply it never read must not hold the listener in close).
  Entries::iterator discard(Entries::iterator e);
  // Closes the entry's connection once its last answer is handed to the
  // system: the answer goes out, then the end, and the listener never waits.
  void closeAnswered(Entries::iterator e);

  // Whether the whole entry's request can be served now; asks readyToServe
  // once per code and call (memo).
  bool readyNow(const Entry& e, std::map<int32_t, bool>& memo) const;
  // Where a whole entry stands in line, smaller first: stranger, failing
  // lately (failingPeer asked once per address and call: memo), served last,
  // whole last.
  using Rank = std::tuple<bool, bool, uint64_t, uint64_t>;
  Rank rankOf(const Entry& e, std::unordered_map<std::string, bool>& failingMemo) const;
  // The order in which the address was last served; 0: not lately.
  uint64_t lastServed(const std::string& peer) const;
  void noteServed(const std::string& peer);

  // Addresses whose last service is remembered: beyond this the earliest
  // served are forgotten, which leaves them first in line, as they were.
  static constexpr size_t kRememberedAddresses = 4096;

  Rules rules;
  Entries waiting;
  uint64_t wholeCount = 0;
  std::unordered_map<std::string, uint64_t> served;  // address -> serveCount at its last service
  uint64_t serveCount = 0;
  bool heldBack = false;  // the last takeWhole() left a request it could not serve yet
};
