#include "server/dispatch/request_server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "channel/connection.h"
#include "channel/little_endian.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "protocol/protocol_error.h"
#include "server/dispatch/exception_log.h"

namespace {

// Why a listening socket failed, as the operator reads it (UTF-8): the
// system's reason for an errno value, the socket's own words otherwise.
std::string operatorReason(socket_t& s) {
  const int code = s.get_error_code();
  if (code == socket_t::bad_address) return "位址不正確或找不到";
  if (code <= 0) return s.get_error_text();
  try {
    return varnel::big5ToUtf8(varnel::errorReasonText(code));
  } catch (const varnel::TextConversionError&) {
    return s.get_error_text();
  }
}

// The socket's error text, cut to 64 characters as the messages require.
std::string shortErrorText(socket_t& s) {
  char text[65];
  s.get_error_text(text, sizeof text);
  return text;
}

}  // namespace

TarvoServerApi::TarvoServerApi(dbDatabase* database, int handlerCount, const RequestHandler* table)
    : db(database), handlers(table), nHandlers(handlerCount) {}

TarvoServerApi::~TarvoServerApi() {
  close();
  std::lock_guard<std::mutex> guard(sessionGuard);
  for (socket_t* s : liveSessions) delete s;
  liveSessions.clear();
}

bool TarvoServerApi::open(const char* listenAddress, int domain, int listenQueueSize) {
  (void)domain;  // only TCP exists
  close();
  address = listenAddress != nullptr ? listenAddress : "";
  sock = socket_t::create_global(address.c_str(), listenQueueSize);
  canceled = false;
  openError.clear();
  openErrorCode_ = 0;
  if (sock->is_ok()) return true;
  openError = shortErrorText(*sock);
  openErrorCode_ = sock->get_error_code();
  std::fprintf(stderr, "接受連線的 socket 無法開啟: %s.\n", operatorReason(*sock).c_str());
  return false;
}

bool TarvoServerApi::connect(WWWconnection* c) {
  dbCheck(sock != nullptr);
  c->reset();
  closeSession(c);
  std::unique_ptr<socket_t> accepted = acceptOne();
  if (accepted == nullptr) return false;
  adopt(c, std::move(accepted));
  return true;
}

int TarvoServerApi::listenerHandle() const { return sock != nullptr ? sock->get_handle() : -1; }

std::unique_ptr<socket_t> TarvoServerApi::acceptOne() {
  dbCheck(sock != nullptr);
  std::unique_ptr<socket_t> accepted = sock->accept();
  if (accepted == nullptr && !canceled) {
    std::fprintf(stderr, "接受連線失敗, 伺服器不再接受新的連線: %s.\n", operatorReason(*sock).c_str());
  }
  return accepted;
}

void TarvoServerApi::adopt(WWWconnection* c, std::unique_ptr<socket_t> s, bool stranger) {
  c->reset();
  closeSession(c);
  {
    std::lock_guard<std::mutex> guard(sessionGuard);
    // A stop that came while we accepted must reach this session too.
    if (canceled) s->shutdown();
    c->sock = s.get();
    liveSessions.insert(s.release());
    if (stranger) {
      strangers.insert(c);
    } else {
      strangers.erase(c);
    }
  }
  c->address = address.c_str();
}

std::unique_ptr<socket_t> TarvoServerApi::release(WWWconnection* c) {
  std::lock_guard<std::mutex> guard(sessionGuard);
  strangers.erase(c);
  if (c->sock == nullptr) return nullptr;
  std::unique_ptr<socket_t> s;
  auto found = liveSessions.find(c->sock);
  if (found != liveSessions.end()) {
    s.reset(*found);
    liveSessions.erase(found);
  }
  c->sock = nullptr;
  return s;
}

void TarvoServerApi::cancel() {
  canceled = true;
  if (sock != nullptr) sock->cancel_accept();
}

void TarvoServerApi::shutdownSessions() {
  std::lock_guard<std::mutex> guard(sessionGuard);
  for (socket_t* s : liveSessions) s->shutdown();
}

void TarvoServerApi::close() { sock.reset(); }

int TarvoServerApi::strangerWorkerLimit(int workers) const {
  if (int set = strangerWorkers; set > 0) return set;
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min(workers / 2, cores / 2));
}

int TarvoServerApi::strangersServed() {
  std::lock_guard<std::mutex> guard(sessionGuard);
  return int(strangers.size());
}

void TarvoServerApi::stopCountingStranger(WWWconnection* c) {
  std::lock_guard<std::mutex> guard(sessionGuard);
  strangers.erase(c);
}

int TarvoServerApi::listeningPort() const {
  auto* tcp = dynamic_cast<win_socket*>(sock.get());
  return tcp != nullptr ? tcp->get_local_port() : 0;
}

void TarvoServerApi::closeSession(WWWconnection* c, bool abortive) {
  if (c->sock == nullptr) return;
  if (abortive) {
    if (auto* tcp = dynamic_cast<win_socket*>(c->sock)) tcp->set_abortive_close();
  }
  {
    std::lock_guard<std::mutex> guard(sessionGuard);
    auto found = liveSessions.find(c->sock);
    if (found != liveSessions.end()) {
      delete *found;
      liveSessions.erase(found);
    }
    c->sock = nullptr;
    strangers.erase(c);
  }
  // The slot serves other sessions next: a large request or reply of this
  // one must not keep its space.
  c->releaseLargeBuffers();
}

TarvoServerApi::TransactionEnd TarvoServerApi::endTransaction(RequestOutcome outcome) {
  if (outcome == RequestOutcome::kCommit) {
    if (!db->isOpen()) return TransactionEnd::kDone;
    switch (db->waitForBatch(db->softCommit())) {
      case dbDatabase::dbBatchDurable: return TransactionEnd::kDone;
      case dbDatabase::dbBatchOutOfSpace: return TransactionEnd::kNoSpace;
      case dbDatabase::dbBatchFailed: return TransactionEnd::kNotWritten;
    }
    return TransactionEnd::kNotWritten;
  }
  try {
    if (db->isOpen()) db->rollback();
  } catch (...) {
    // Nothing more can be done for this session; the next transaction starts
    // from the committed state anyway.
  }
  return TransactionEnd::kDone;
}

void TarvoServerApi::endSession(WWWconnection* c) {
  try {
    const RequestHandler& sessionEnd = handlers[nHandlers - 1];
    if (sessionEnd) sessionEnd(c);
  } catch (...) {
    endTransaction(RequestOutcome::kRollback);
  }
}

bool TarvoServerApi::preLoginFailureTakesRow(const std::string& peer) {
  int window = preLoginFailureRowSeconds;
  if (window <= 0) return true;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(failureGuard);
  auto recent = [&](const PreLoginFailures& f) { return now - f.rowWritten < std::chrono::seconds(window); };
  auto found = preLoginFailures.find(peer);
  if (found != preLoginFailures.end() && recent(found->second)) {
    found->second.counted++;
    return false;
  }
  if (found != preLoginFailures.end() && found->second.counted > 0) {
    std::fprintf(stderr, "%s 在登入前另有 %d 個失敗的要求.\n", peer.c_str(), found->second.counted);
  }
  // Addresses are many only under attack: those of a window ago go.
  if (preLoginFailures.size() >= 4096) std::erase_if(preLoginFailures, [&](const auto& e) { return !recent(e.second); });
  preLoginFailures[peer] = PreLoginFailures{now, 0};
  return true;
}

bool TarvoServerApi::failureTakesRow(WWWconnection* c) {
  try {
    return c->session != nullptr || preLoginFailureTakesRow(c->getPeer());
  } catch (...) {
    return false;  // no memory to count it: neither row nor line
  }
}

void TarvoServerApi::recordFailure(int32_t command, WWWconnection* c, bool takesRow) {
  try {
    if (!db->isOpen()) return;
    if (!takesRow) {
      endTransaction(RequestOutcome::kRollback);
      return;
    }
    FailedRequest request = FailedRequest::capture(command, *c);
    endTransaction(RequestOutcome::kRollback);
    // The record of the failure is a transaction of its own.
    db->lock();
    logFailedRequest(*db, command, request, size_t(std::max(exceptionLogRows.load(), 0)));
    endTransaction(RequestOutcome::kCommit);
  } catch (...) {
    // A database that cannot take the record (full, broken) must not take
    // the worker down with it: the session ends all the same.
    endTransaction(RequestOutcome::kRollback);
  }
}

bool TarvoServerApi::serve(WWWconnection* c) {
  if (c->sock == nullptr) return true;
  c->peer = c->sock->get_peer_name();
  // A slot's receive buffer still holds the previous session's last request:
  // nothing of it may be read, or logged, in this one.
  c->recvLength = 0;
  c->recvPos = 0;
  c->pace.stallSeconds = stallSeconds;
  c->pace.minimumBytesPerSecond = minimumBytesPerSecond;
  c->pace.graceSeconds = graceSeconds;
  int32_t code = -1;
  bool failed = false;
  try {
    for (;;) {
      c->reset();
      c->recvLength = 0;  // each request is judged by its own payload only
      code = -1;
      // Logged in, it leaves the strangers' share of the workers.
      if (c->session != nullptr) stopCountingStranger(c);
      if (c->session == nullptr && firstRequestSeconds >= 0) {
        // A request the listener has begun to read keeps the limit it set.
        if (!c->hasReadAhead()) c->setRequestDeadline(firstRequestSeconds);
      } else {
        c->clearRequestDeadline();
      }
      if (!c->readRequestCode(code, requestTimeout)) {
        endSession(c);
        endTransaction(RequestOutcome::kCommit);
        closeSession(c);
        return true;
      }
      if (code < 0 || code >= nHandlers || !handlers[code]) {
        endSession(c);
        endTransaction(RequestOutcome::kRollback);
        closeSession(c);
        return true;
      }
      if (!db->isOpen()) {
        closeSession(c);
        return true;
      }
      const bool loggedInBefore = c->session != nullptr;
      HandlerResult result = handlers[code](c);
      c->clearRequestDeadline();  // the reply keeps to the pace alone
      // The reply goes out only once the request is on disk (or undone, when
      // the handler refused after changing something).
      TransactionEnd end = endTransaction(result.outcome);
      if (end != TransactionEnd::kDone) {
        // The request's reply would claim what the disk may not hold: it is
        // refused instead.
        const std::string& refusal = end == TransactionEnd::kNoSpace ? noSpaceReply
                                     : result.storedNothing && !unwritableReply.empty() ? unwritableReply
                                                                                        : notWrittenReply;
        if (!result.keepSession || refusal.empty()) break;
        // A login refused this way must not leave its session open: its
        // client is told it did not log in.
        if (!loggedInBefore && c->session != nullptr) {
          endSession(c);
          endTransaction(RequestOutcome::kCommit);
        }
        c->reset();
        c->append(refusal.data(), refusal.size());
      }
      if (c->sendUsed > 0) c->flush();
      // Not logged in: the listener, not this worker, sends what is queued
      // of the reply and awaits the next request.
      if (result.keepSession && waitBeforeLogin && c->session == nullptr) return true;
      c->sendQueuedRaw();
      if (!result.keepSession) break;
    }
  } catch (const varnel::ProtocolError& e) {
    // A peer's malformed payload, told apart from a fault of ours.
    bool takesRow = failureTakesRow(c);
    if (takesRow) {
      std::fprintf(stderr, "%s 傳來的要求 %d 內容格式不正確 (%s).\n", c->getPeer(), static_cast<int>(code), e.what());
    }
    recordFailure(code, c, takesRow);
    failed = true;
  } catch (...) {
    recordFailure(code, c, failureTakesRow(c));
    failed = true;
  }
  endSession(c);
  endTransaction(RequestOutcome::kRollback);
  // After a failure, on the wire or in a handler, what is still unsent goes
  // nowhere: a peer that stopped reading must not hold the worker in close.
  closeSession(c, failed);
  return true;
}
