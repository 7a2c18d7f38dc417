#pragma once
// The request server: the listening socket, the table of request handlers and
// the dispatch loop that serves one accepted connection.
//
// Each request is a unit of work: the handler takes the exclusive lock (or the
// shared one, when it only reads: reports), the loop ends the request with a
// soft commit (its changes kept, the lock released), or with a rollback when
// the handler refused after changing something, and sends the reply only once
// the batch holding it, or the one a reader saw, is durable (group commit:
// one waiting worker commits for every request that ended meanwhile, see
// dbDatabase::softCommit). A request whose handler raises is
// rolled back alone (the batch's other requests stay) and recorded in the
// TarvoException table, and its session ends. A request whose batch was
// dropped because the file could not grow for it is answered with
// noSpaceReply instead of its own reply, and one whose batch could not be
// written otherwise (a failed flush) with notWrittenReply, or, when the
// request stored nothing itself (a read, a refusal), with unwritableReply;
// its session is kept (a login it made ended, as its client is told it did
// not log in).
// The lock is never held while a reply is sent or the next request code is
// awaited.
//
// Connections that have not logged in can be kept off the workers
// (waitBeforeLogin): the listener then holds each until a whole request of
// its has arrived (waiting_room.h) and hands it over with those bytes, and the
// dispatch loop gives back a connection that is still not logged in after a
// request instead of waiting on it for the next one, with the raw reply it
// queued (a download) for the listener to send. A connection from an address
// no employee logged in from lately (knownPeer) is a stranger's: it counts
// against strangerWorkers from its hand-over until it logs in or leaves the
// worker, and the listener starts no stranger beyond that share. Being a
// stranger only orders and shares: no stranger's login is closed or turned
// away while the listener has room, so after a restart, when no address is
// known yet, staff who log in together are all served.
//
// Request codes with no handler in the table (null entries) and codes outside
// the table end the session like a broken connection: the session-end
// handler (the table's last entry) runs, the transaction rolls back, and the
// socket closes with no reply.
//
// Ownership: the server owns the listening socket and, from connect() to the
// end of serve(), the socket of every connection it accepted; the connection
// only borrows it. The database and the handler table are borrowed and must
// outlive the server.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "channel/socket.h"
#include "server/dispatch/request_outcome.h"

class WWWconnection;
class dbDatabase;

// Handles one request on the connection: true keeps the session and reads the
// next request, false ends it; the request's work is committed unless the
// handler asks for a rollback (request_outcome.h).
using RequestHandler = std::function<HandlerResult(WWWconnection* c)>;

class TarvoServerApi {
 public:
  static constexpr int kListenDomainTcp = 2;
  static constexpr int kDefaultRequestTimeout = 60;  // seconds, set by the listener

  TarvoServerApi(dbDatabase* db, int nHandlers, const RequestHandler* handlers);
  virtual ~TarvoServerApi();
  TarvoServerApi(const TarvoServerApi&) = delete;
  TarvoServerApi& operator=(const TarvoServerApi&) = delete;

  // Opens the listening socket for "host:port" ("localhost" means every
  // interface), closing one that is open. False, with the reason on the
  // standard error stream, when it cannot be opened.
  bool open(const char* address, int domain, int listenQueueSize);
  // Accepts the next client into the connection (blocking), which is reset
  // first. False when the listener is cancelled (quietly) or broken.
  // REQUIRES: open() succeeded. Called by one thread at a time.
  bool connect(WWWconnection* c);
  // The listening socket's handle, to wait on it beside others (-1: closed).
  int listenerHandle() const;
  // Accepts the next client and hands over its socket (blocking until one
  // comes; after the listener's handle polled readable, at once). Null when
  // the listener is cancelled (quietly) or broken (with the message of
  // connect()). REQUIRES: as connect().
  std::unique_ptr<socket_t> acceptOne();
  // Gives the connection, reset first, an accepted socket for a session; the
  // server owns the socket from now until the session ends or release(). A
  // stranger's counts in strangersServed() until it logs in or leaves.
  void adopt(WWWconnection* c, std::unique_ptr<socket_t> s, bool stranger = false);
  // Takes the connection's socket back out (it goes back to wait in the
  // listener); null when the connection has none.
  std::unique_ptr<socket_t> release(WWWconnection* c);
  // Wakes a blocked connect() and makes it, and every later one, fail
  // quietly. Safe from any thread.
  void cancel();
  // Shuts the socket of every session being served, so that each dispatch
  // loop sees its connection end and returns soon. Safe from any thread.
  void shutdownSessions();
  // Deletes the listening socket. REQUIRES: no thread is in connect().
  void close();
  // Closes and deletes the connection's socket, if it has one: the end of a
  // session, or of a client accepted but never served. An abortive close
  // drops unsent bytes at once rather than waiting for a peer that failed.
  // The connection then gives back buffers it grew large.
  void closeSession(WWWconnection* c, bool abortive = false);

  // The dispatch loop for one accepted connection; returns when the session
  // has ended and its socket is deleted, or, with waitBeforeLogin, once a
  // request has left the connection still not logged in: its socket then
  // stays in c, with the raw reply the request queued, for the listener to
  // send and to hold the connection until the next request is whole.
  // Always true.
  virtual bool serve(WWWconnection* c);

  // The port the listener is bound to (useful after opening port 0), or 0.
  int listeningPort() const;
  const char* getAddress() const { return address.c_str(); }
  // Why the last open() failed (the socket's error text); "" after a success.
  const std::string& openErrorText() const { return openError; }
  // The same as the socket's code (socket_t::error_code or errno); 0 after a
  // success.
  int openErrorCode() const { return openErrorCode_; }

  // Seconds to wait for the next request code; -1 waits without limit.
  std::atomic<int> requestTimeout{-1};
  // A connection that has not logged in must send its whole request within
  // this many seconds of the wait for it (-1: no limit): a login is a few
  // hundred bytes, so only a peer that trickles needs longer.
  std::atomic<int> firstRequestSeconds{10};
  // Connections not logged in wait in the listener, not in a worker, until
  // a whole request of theirs has arrived, and go back to it after a request
  // that leaves them still not logged in; off, an accepted connection takes
  // a worker at once and keeps it until its session ends. From one address
  // the listener keeps at most waitingPerAddress such connections that have
  // waited longer than waitingSlowAfterMs for their request, closing the one
  // waiting longest of those over the cap, and never one only because it is
  // new: staff behind one router log in together. It keeps waitingTotal in
  // all; over that it closes, or turns away with busyReply, a connection of
  // the busiest address, strangers' first (waiting_room.h). Set before the
  // listener starts.
  std::atomic<bool> waitBeforeLogin{false};
  std::atomic<int> waitingPerAddress{8};
  std::atomic<int> waitingSlowAfterMs{2000};
  std::atomic<int> waitingTotal{256};
  // For the listener to know when a request of a connection not logged in
  // is whole: the longest payload (a length and its bytes after the code)
  // such a request of the code may have, or -1 when it is whole at its code
  // (no payload, or one refused unread). A longer one is refused unread.
  // Null: every request is whole at its code. Set before the listener starts.
  std::function<int64_t(int32_t code)> longestPayloadBeforeLogin;
  // Whether a whole request of the code from a connection that has not
  // logged in can be served at once; one that cannot waits in the listener,
  // taking no worker, until it can (the client program being prepared).
  // Called on the listener thread. Null: always. Set before the listener
  // starts.
  std::function<bool(int32_t code)> readyToServe;
  // Whether logins from the address have failed lately: its whole requests
  // then wait in the listener behind those of every other address. Called
  // on the listener thread. Null: none have. Set before the listener starts.
  std::function<bool(const std::string& peer)> failingPeer;
  // Whether an employee logged in from the address lately: its requests go
  // before every stranger's, and the listener never closes its connection
  // to make room for a stranger's. Called on the listener thread. Null: none
  // has (every address is a stranger's). Set before the listener starts.
  std::function<bool(const std::string& peer)> knownPeer;
  // The payload that answers a whole request of the code which the listener
  // turns away unserved for want of room (a login: a refusal with a text),
  // or "" when such a request is closed instead. Null: every one is closed.
  // Set before the listener starts.
  std::function<std::string(int32_t code)> busyReply;
  // Strangers' whole requests at the head of their line that keep their
  // place in a full listener over a connection whose request is on its way;
  // those behind are turned away first (waiting_room.h).
  std::atomic<int> strangersWaiting{16};
  // Workers that may serve strangers at once, so many password checks of
  // theirs at most; 0: half the workers and half the processor cores, at
  // least one (strangerWorkerLimit).
  std::atomic<int> strangerWorkers{0};
  // The share of `workers` strangers may take.
  int strangerWorkerLimit(int workers) const;
  // Strangers' connections handed to a worker and not yet logged in or gone.
  int strangersServed();
  // The pace asked of every peer inside a message (WWWconnection::Pace): no
  // wait for progress longer than stallSeconds, and the message done within
  // graceSeconds plus its size at minimumBytesPerSecond.
  std::atomic<int> stallSeconds{10};
  std::atomic<int64_t> minimumBytesPerSecond{64 * 1024};
  std::atomic<int> graceSeconds{10};
  // The payload sent in place of a request's reply when the file could not
  // grow for its batch and the batch was dropped (a full disk, or the file's
  // limit met at commit): its session goes on. Empty: the session ends
  // instead, with no reply. Set before the listener starts.
  std::string noSpaceReply;
  // The payload sent in place of a request's reply when its batch could not
  // be written for another cause (a flush failed: what it stored may or may
  // not be on disk); its session goes on. Empty: the session ends instead,
  // with no reply. Set before the listener starts.
  std::string notWrittenReply;
  // The same for a request that stored nothing itself (HandlerResult::
  // storedNothing: a read, a refusal): it lost nothing, the file only can no
  // longer be written. Empty: notWrittenReply serves it too.
  std::string unwritableReply;
  // The TarvoException table keeps its newest rows only (0: all).
  std::atomic<int> exceptionLogRows{10000};
  // Failures on connections that never logged in: one row per address in
  // this many seconds, the rest counted on the standard error stream (0:
  // a row for each), so that an anonymous peer cannot crowd out the rows of
  // everyone else. A malformed request's line on the standard error stream
  // keeps to the same limit as its row.
  std::atomic<int> preLoginFailureRowSeconds{60};

 private:
  // Runs the session-end handler; an exception from it is absorbed (and the
  // transaction rolled back), so that ending a session can never fail.
  void endSession(WWWconnection* c);
  // Whether a failed request of the connection gets its row (and a
  // malformed one its line on the standard error stream): always after
  // login, before it as preLoginFailureTakesRow says.
  bool failureTakesRow(WWWconnection* c);
  // Rolls back and, when takesRow, records the failed request under the
  // exclusive lock.
  void recordFailure(int32_t command, WWWconnection* c, bool takesRow);
  // How a request's transaction ended.
  enum class TransactionEnd {
    kDone,        // committed and durable, or rolled back as asked
    kNoSpace,     // its batch was dropped: the file could not grow for it
    kNotWritten,  // its batch could not be written otherwise (a failed flush)
  };
  // The one place a request's transaction ends: committed after a handler
  // returned (or the session ended quietly), rolled back when the handler
  // asked for it, after a failure or an unknown code. A commit returns once
  // the request is durable or its batch is known not to be stored (then its
  // reply must not be sent). A rollback never raises and undoes the request
  // alone.
  TransactionEnd endTransaction(RequestOutcome outcome);

  std::atomic<bool> canceled{false};  // set by cancel(); cleared by open()
  std::string address;                // listen address; connections point at it
  std::string openError;              // the last open()'s failure, "" when it succeeded
  int openErrorCode_ = 0;             // ... and its code, 0 when it succeeded
  dbDatabase* const db;               // borrowed
  const RequestHandler* const handlers;  // borrowed table of nHandlers entries
  const int nHandlers;
  std::unique_ptr<socket_t> sock;     // the listener; null when closed

  // Whether a failure before login from the peer gets its row now; counts
  // it otherwise.
  bool preLoginFailureTakesRow(const std::string& peer);
  struct PreLoginFailures {
    std::chrono::steady_clock::time_point rowWritten;  // the address's last row
    int counted = 0;                                    // failures since, without a row
  };
  std::mutex failureGuard;                                    // guards preLoginFailures
  std::map<std::string, PreLoginFailures> preLoginFailures;  // by peer address

  // The connection no longer counts as a stranger's.
  void stopCountingStranger(WWWconnection* c);

  std::mutex sessionGuard;            // guards liveSessions and strangers
  std::set<socket_t*> liveSessions;   // owned: sockets accepted and not yet closed
  std::set<WWWconnection*> strangers;  // served for a stranger, not logged in yet
};
