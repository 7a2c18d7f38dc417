#include "server/dispatch/waiting_room.h"

#include <algorithm>
#include <map>

#include "channel/connection.h"
#include "channel/little_endian.h"

namespace {

constexpr size_t kFieldSize = 4;  // a code or a length

}  // namespace

WaitingRoom::WaitingRoom(Rules roomRules) : rules(std::move(roomRules)) {}

WaitingRoom::~WaitingRoom() {
  for (auto e = waiting.begin(); e != waiting.end();) e = discard(e);
}

WaitingRoom::Entries::iterator WaitingRoom::discard(Entries::iterator e) {
  if (auto* tcp = dynamic_cast<win_socket*>(e->sock.get())) tcp->set_abortive_close();
  return waiting.erase(e);
}

void WaitingRoom::add(std::unique_ptr<socket_t> sock, std::string arrived) {
  if (sock == nullptr) return;
  Entry e;
  std::unique_ptr<char[]> peer = sock->get_peer_name();
  e.peer = peer ? peer.get() : "";
  e.sock = std::move(sock);
  e.bytes = std::move(arrived);
  Clock::time_point now = Clock::now();
  if (rules.requestSeconds >= 0) e.requestDeadline = now + std::chrono::seconds(rules.requestSeconds);
  if (rules.idleSeconds >= 0) e.codeDeadline = now + std::chrono::seconds(rules.idleSeconds);
  checkWhole(e, now);
  if (rules.wholeRequest) {
    auto fromPeer = [&](const Entry& w) { return w.peer == e.peer; };
    if (rules.perAddress > 0 && std::count_if(waiting.begin(), waiting.end(), fromPeer) >= rules.perAddress) {
      closeOldestFrom(e.peer);
    }
    if (rules.total > 0 && waiting.size() >= size_t(rules.total)) closeOldestFrom(busiestAddress());
  }
  waiting.push_back(std::move(e));
}

size_t WaitingRoom::bytesNeeded(const Entry& e) const {
  if (!rules.wholeRequest) return 0;
  if (e.bytes.size() < kFieldSize) return kFieldSize;
  int32_t code = varnel::loadInt32LE(e.bytes.data());
  if (!rules.carriesPayload || !rules.carriesPayload(code)) return kFieldSize;
  if (e.bytes.size() < 2 * kFieldSize) return 2 * kFieldSize;
  int32_t length = varnel::loadInt32LE(e.bytes.data() + kFieldSize);
  // A length the framing refuses is the worker's to refuse.
  if (length <= 0 || size_t(length) > WWWconnection::kMaxRequestLength) return 2 * kFieldSize;
  return 2 * kFieldSize + std::min(size_t(length), WWWconnection::kPieceSize);
}

void WaitingRoom::checkWhole(Entry& e, Clock::time_point now) {
  if (e.whole || e.bytes.size() < bytesNeeded(e)) return;
  e.whole = true;
  e.wholeOrder = wholeCount++;
  if (rules.requestSeconds >= 0) e.leftWhenWhole = std::max(Clock::duration::zero(), e.requestDeadline - now);
}

std::vector<int> WaitingRoom::handlesToWatch() const {
  std::vector<int> handles;
  for (const Entry& e : waiting) {
    if (!e.whole) handles.push_back(e.sock->get_handle());
  }
  return handles;
}

WaitingRoom::Entries::iterator WaitingRoom::findHandle(int handle) {
  return std::find_if(waiting.begin(), waiting.end(),
                      [&](const Entry& e) { return !e.whole && e.sock->get_handle() == handle; });
}

void WaitingRoom::readFrom(int handle) {
  auto e = findHandle(handle);
  if (e == waiting.end()) return;
  size_t have = e->bytes.size();
  size_t want = bytesNeeded(*e) - have;
  e->bytes.resize(have + want);
  // It polled readable: what is there comes at once, without a wait.
  int got = e->sock->read_ms(e->bytes.data() + have, 1, want, 0);
  if (got < 0) {
    discard(e);  // closed or failed
    return;
  }
  e->bytes.resize(have + size_t(got));
  checkWhole(*e, Clock::now());
}

int64_t WaitingRoom::closeExpired() {
  Clock::time_point now = Clock::now();
  Clock::time_point next = Clock::time_point::max();
  for (auto e = waiting.begin(); e != waiting.end();) {
    if (e->whole) {
      ++e;
      continue;
    }
    Clock::time_point due = Clock::time_point::max();
    if (rules.requestSeconds >= 0) due = e->requestDeadline;
    if (rules.idleSeconds >= 0 && e->bytes.size() < kFieldSize) due = std::min(due, e->codeDeadline);
    if (due <= now) {
      e = discard(e);
      continue;
    }
    next = std::min(next, due);
    ++e;
  }
  if (next == Clock::time_point::max()) return -1;
  // Rounded up, so that the wait never ends just before the limit.
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
}

bool WaitingRoom::hasWhole() const {
  return std::any_of(waiting.begin(), waiting.end(), [](const Entry& e) { return e.whole; });
}

WaitingRoom::Whole WaitingRoom::takeWhole() {
  auto first = waiting.end();
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    if (e->whole && (first == waiting.end() || e->wholeOrder < first->wholeOrder)) first = e;
  }
  Whole out;
  out.sock = std::move(first->sock);
  out.bytes = std::move(first->bytes);
  if (rules.wholeRequest && rules.requestSeconds >= 0) {
    out.hasDeadline = true;
    out.deadline = Clock::now() + first->leftWhenWhole;
  }
  waiting.erase(first);
  return out;
}

void WaitingRoom::closeOldestFrom(const std::string& peer) {
  auto oldest = std::find_if(waiting.begin(), waiting.end(), [&](const Entry& e) { return e.peer == peer; });
  if (oldest != waiting.end()) discard(oldest);
}

std::string WaitingRoom::busiestAddress() const {
  std::map<std::string, int> counts;
  std::string busiest;
  int most = 0;
  // The first address to reach the highest count wins a tie: its entries
  // are among the oldest.
  for (const Entry& e : waiting) {
    if (++counts[e.peer] > most) {
      most = counts[e.peer];
      busiest = e.peer;
    }
  }
  return busiest;
}
