#include "server/dispatch/waiting_room.h"

#include <algorithm>
#include <tuple>

#include "channel/little_endian.h"

namespace {

constexpr size_t kFieldSize = 4;  // a code or a length

using Clock = WaitingRoom::Clock;

// now + seconds, or no limit at all (max) for a negative count.
Clock::time_point limitFrom(Clock::time_point now, int64_t seconds) {
  return seconds < 0 ? Clock::time_point::max() : now + std::chrono::seconds(seconds);
}

}  // namespace

WaitingRoom::WaitingRoom(Rules roomRules) : rules(std::move(roomRules)) {}

WaitingRoom::~WaitingRoom() {
  for (auto e = waiting.begin(); e != waiting.end();) e = discard(e);
}

WaitingRoom::Entries::iterator WaitingRoom::discard(Entries::iterator e) {
  if (auto* tcp = dynamic_cast<win_socket*>(e->sock.get())) tcp->set_abortive_close();
  return waiting.erase(e);
}

void WaitingRoom::add(std::unique_ptr<socket_t> sock, std::string arrived, std::vector<SharedBytes> reply) {
  if (sock == nullptr) return;
  Entry e;
  std::unique_ptr<char[]> peer = sock->get_peer_name();
  e.peer = peer ? peer.get() : "";
  e.sock = std::move(sock);
  e.bytes = std::move(arrived);
  Clock::time_point now = Clock::now();
  std::erase_if(reply, [](const SharedBytes& block) { return block == nullptr || block->empty(); });
  if (!reply.empty() && rules.wholeRequest) {
    int64_t size = 0;
    for (const SharedBytes& block : reply) size += int64_t(block->size());
    e.reply = std::move(reply);
    const WWWconnection::Pace& pace = rules.pace;
    e.progressDeadline = pace.stallSeconds > 0 ? limitFrom(now, pace.stallSeconds) : Clock::time_point::max();
    e.replyDeadline = Clock::time_point::max();
    if (pace.minimumBytesPerSecond > 0) {
      e.replyDeadline = now + std::chrono::seconds(pace.graceSeconds) +
                        std::chrono::milliseconds(size * 1000 / pace.minimumBytesPerSecond);
    }
  }
  waiting.push_back(std::move(e));
  auto added = std::prev(waiting.end());
  if (!added->sending()) {
    awaitRequest(*added, now);
    if (!checkWhole(*added, now)) {
      discard(added);
      return;
    }
  }
  keepWithinCaps(added->peer);
}

void WaitingRoom::awaitRequest(Entry& e, Clock::time_point now) {
  e.reply.clear();
  e.replyBlock = e.replyOffset = 0;
  e.requestDeadline = limitFrom(now, rules.requestSeconds);
  e.codeDeadline = limitFrom(now, rules.idleSeconds);
}

size_t WaitingRoom::bytesNeeded(const Entry& e) const {
  if (!rules.wholeRequest) return 0;
  if (e.bytes.size() < kFieldSize) return kFieldSize;
  int32_t code = varnel::loadInt32LE(e.bytes.data());
  int64_t longest = rules.longestPayload ? rules.longestPayload(code) : -1;
  if (longest < 0) return kFieldSize;
  if (e.bytes.size() < 2 * kFieldSize) return 2 * kFieldSize;
  int32_t length = varnel::loadInt32LE(e.bytes.data() + kFieldSize);
  if (length < 0 || length > longest) return kRefused;
  return 2 * kFieldSize + size_t(length);
}

bool WaitingRoom::checkWhole(Entry& e, Clock::time_point now) {
  if (e.whole) return true;
  size_t needed = bytesNeeded(e);
  if (needed == kRefused) return false;
  if (e.bytes.size() < needed) return true;
  e.whole = true;
  e.wholeOrder = wholeCount++;
  if (rules.requestSeconds >= 0) e.leftWhenWhole = std::max(Clock::duration::zero(), e.requestDeadline - now);
  return true;
}

std::vector<int> WaitingRoom::handlesToRead() const {
  std::vector<int> handles;
  for (const Entry& e : waiting) {
    if (!e.whole && !e.sending()) handles.push_back(e.sock->get_handle());
  }
  return handles;
}

std::vector<int> WaitingRoom::handlesToWrite() const {
  std::vector<int> handles;
  for (const Entry& e : waiting) {
    if (e.sending()) handles.push_back(e.sock->get_handle());
  }
  return handles;
}

WaitingRoom::Entries::iterator WaitingRoom::findHandle(int handle) {
  return std::find_if(waiting.begin(), waiting.end(),
                      [&](const Entry& e) { return !e.whole && e.sock->get_handle() == handle; });
}

void WaitingRoom::onReady(int handle) {
  auto e = findHandle(handle);
  if (e == waiting.end()) return;
  if (e->sending()) {
    writeTo(e);
  } else {
    readFrom(e);
  }
}

void WaitingRoom::readFrom(Entries::iterator e) {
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
  if (!checkWhole(*e, Clock::now())) discard(e);
}

void WaitingRoom::writeTo(Entries::iterator e) {
  Clock::time_point now = Clock::now();
  while (e->sending()) {
    const std::vector<char>& block = *e->reply[e->replyBlock];
    int sent = e->sock->write_some(block.data() + e->replyOffset, block.size() - e->replyOffset);
    if (sent < 0) {
      discard(e);  // closed or failed
      return;
    }
    if (sent == 0) return;  // its peer takes no more for now
    if (rules.pace.stallSeconds > 0) e->progressDeadline = limitFrom(now, rules.pace.stallSeconds);
    e->replyOffset += size_t(sent);
    if (e->replyOffset == block.size()) {
      e->replyBlock++;
      e->replyOffset = 0;
    }
  }
  // The reply is out: the next request is awaited as a newcomer's is.
  awaitRequest(*e, now);
  if (!checkWhole(*e, now)) discard(e);
}

int64_t WaitingRoom::closeExpired() {
  Clock::time_point now = Clock::now();
  Clock::time_point next = Clock::time_point::max();
  for (auto e = waiting.begin(); e != waiting.end();) {
    if (e->whole) {
      ++e;
      continue;
    }
    Clock::time_point due;
    if (e->sending()) {
      due = std::min(e->progressDeadline, e->replyDeadline);
    } else {
      due = e->requestDeadline;
      if (e->bytes.size() < kFieldSize) due = std::min(due, e->codeDeadline);
    }
    if (due <= now) {
      e = discard(e);
      continue;
    }
    next = std::min(next, due);
    ++e;
  }
  if (heldBack) next = std::min(next, now + std::chrono::milliseconds(kHeldBackRecheckMs));
  if (next == Clock::time_point::max()) return -1;
  // Rounded up, so that the wait never ends just before the limit.
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
}

bool WaitingRoom::hasWhole() const {
  return std::any_of(waiting.begin(), waiting.end(), [](const Entry& e) { return e.whole; });
}

bool WaitingRoom::readyNow(const Entry& e, std::map<int32_t, bool>& memo) const {
  if (!rules.readyToServe || e.bytes.size() < kFieldSize) return true;
  int32_t code = varnel::loadInt32LE(e.bytes.data());
  auto known = memo.find(code);
  if (known == memo.end()) known = memo.emplace(code, rules.readyToServe(code)).first;
  return known->second;
}

uint64_t WaitingRoom::lastServed(const std::string& peer) const {
  auto found = served.find(peer);
  return found == served.end() ? 0 : found->second;
}

void WaitingRoom::noteServed(const std::string& peer) {
  served[peer] = ++serveCount;
  if (served.size() <= kRememberedAddresses) return;
  std::vector<uint64_t> orders;
  orders.reserve(served.size());
  for (const auto& entry : served) orders.push_back(entry.second);
  auto middle = orders.begin() + ptrdiff_t(orders.size() / 2);
  std::nth_element(orders.begin(), middle, orders.end());
  const uint64_t forgetBelow = *middle;
  std::erase_if(served, [&](const auto& entry) { return entry.second < forgetBelow; });
}

std::optional<WaitingRoom::Whole> WaitingRoom::takeWhole() {
  heldBack = false;
  std::map<int32_t, bool> ready;
  std::unordered_map<std::string, bool> failing;  // memo of failingPeer
  auto isFailing = [&](const std::string& peer) {
    if (!rules.failingPeer) return false;
    auto known = failing.find(peer);
    if (known == failing.end()) known = failing.emplace(peer, rules.failingPeer(peer)).first;
    return known->second;
  };
  // Smaller goes first: failing lately, then served last, then whole.
  using Rank = std::tuple<bool, uint64_t, uint64_t>;
  auto next = waiting.end();
  Rank nextRank;
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    if (!e->whole) continue;
    if (!readyNow(*e, ready)) {
      heldBack = true;
      continue;
    }
    Rank rank{isFailing(e->peer), lastServed(e->peer), e->wholeOrder};
    if (next == waiting.end() || rank < nextRank) {
      next = e;
      nextRank = rank;
    }
  }
  if (next == waiting.end()) return std::nullopt;
  noteServed(next->peer);
  Whole out;
  out.sock = std::move(next->sock);
  out.bytes = std::move(next->bytes);
  if (rules.wholeRequest && rules.requestSeconds >= 0) {
    out.hasDeadline = true;
    out.deadline = Clock::now() + next->leftWhenWhole;
  }
  waiting.erase(next);
  return out;
}

void WaitingRoom::keepWithinCaps(const std::string& peer) {
  if (!rules.wholeRequest) return;
  if (rules.perAddress > 0) {
    auto fromPeer = [&](const Entry& w) { return w.peer == peer; };
    if (std::count_if(waiting.begin(), waiting.end(), fromPeer) > rules.perAddress) closeNewestFrom(peer);
  }
  if (rules.total > 0 && waiting.size() > size_t(rules.total)) {
    if (std::optional<std::string> busiest = busiestAddress()) closeNewestFrom(*busiest);
  }
}

void WaitingRoom::closeNewestFrom(const std::string& peer) {
  auto newest = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Entry& e) { return !e.whole && e.peer == peer; });
  if (newest == waiting.rend()) {
    newest = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Entry& e) { return e.peer == peer; });
  }
  if (newest != waiting.rend()) discard(std::prev(newest.base()));
}

std::optional<std::string> WaitingRoom::busiestAddress() const {
  struct Count {
    int all = 0;
    bool notWhole = false;  // it has a connection not yet whole
  };
  std::unordered_map<std::string, Count> counts;
  for (const Entry& e : waiting) {
    Count& c = counts[e.peer];
    c.all++;
    c.notWhole = c.notWhole || !e.whole;
  }
  std::optional<std::string> busiest;
  std::pair<int, bool> most{0, false};
  // Oldest first, so that on a tie the address whose connections are the
  // oldest goes, and a colleague's new one, whose request is on its way,
  // does not.
  for (const Entry& e : waiting) {
    const Count& c = counts[e.peer];
    if (std::pair(c.all, c.notWhole) > most) {
      most = {c.all, c.notWhole};
      busiest = e.peer;
    }
  }
  return busiest;
}
