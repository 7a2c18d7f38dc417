/*
 * Holds accepted connections in the listener until a worker serves them: it reads each one's
 * request without blocking until it is whole, sends a queued reply (a download handed back, or a
 * busy refusal) at the pace the rules ask, and closes those past their deadlines. add() takes a
 * connection in, the caller polls handlesToRead() and handlesToWrite() and passes ready handles to
 * onReady(), closeExpired() gives its next wait, and takeWhole() hands the best-ranked whole
 * request to a worker. The waiting list, the whole-order counter, the served map and heldBack are
 * shared by all these steps. The per-address and total caps are kept on each add() and in
 * closeExpired().
 */
#include "server/dispatch/waiting_room.h"

#include <algorithm>
#include <tuple>

#include "channel/little_endian.h"

namespace {

// Codes and lengths are 32-bit little-endian integers.
constexpr size_t kFieldSize = 4;  // a code or a length

using Clock = WaitingRoom::Clock;

// now + seconds, or no limit at all (max) for a negative count.
Clock::time_point limitFrom(Clock::time_point now, int64_t seconds) {
  // A negative count never expires: limitFrom(now, -1) is max, limitFrom(now, 10) is ten seconds
  // on.
  return seconds < 0 ? Clock::time_point::max() : now + std::chrono::seconds(seconds);
}

}  // namespace

WaitingRoom::WaitingRoom(Rules roomRules) : rules(std::move(roomRules)) {}

WaitingRoom::~WaitingRoom() {
  // Discarding each entry closes its socket abortively, so destruction never waits on a peer.
  for (auto e = waiting.begin(); e != waiting.end();) e = discard(e);
}

// Marks a TCP socket for an abortive close before the erase deletes it, so unsent bytes are
// dropped; returns the next entry for loops that erase.
WaitingRoom::Entries::iterator WaitingRoom::discard(Entries::iterator e) {
  if (auto* tcp = dynamic_cast<win_socket*>(e->sock.get())) tcp->set_abortive_close();
  return waiting.erase(e);
}

// A graceful close lets the busy reply already written reach the peer.
void WaitingRoom::closeAnswered(Entries::iterator e) {
  if (auto* tcp = dynamic_cast<win_socket*>(e->sock.get())) tcp->set_graceful_close();
  waiting.erase(e);
}

// A connection just accepted, or one handed back by a worker with the bytes it already read and
// the reply it queued.
void WaitingRoom::add(std::unique_ptr<socket_t> sock, std::string arrived, std::vector<SharedBytes> reply) {
  if (sock == nullptr) return;
  Entry e;
  std::unique_ptr<char[]> peer = sock->get_peer_name();
  e.peer = peer ? peer.get() : "";
  e.known = rules.knownPeer && rules.knownPeer(e.peer);
  e.sock = std::move(sock);
  e.bytes = std::move(arrived);
  Clock::time_point now = Clock::now();
  // Empty blocks are dropped so each block left has bytes to write; a reply that was all empty
  // leaves the connection awaiting its request.
  std::erase_if(reply, [](const SharedBytes& block) { return block == nullptr || block->empty(); });
  // Without wholeRequest the reply is not sent.
  if (!reply.empty() && rules.wholeRequest) startReply(e, std::move(reply), now);
  waiting.push_back(std::move(e));
  auto added = std::prev(waiting.end());
  // A copy: the caps may close the newcomer itself.
  const std::string newcomer = added->peer;
  if (!added->sending()) {
    awaitRequest(*added, now);
    // Fails only when the bytes already here are refused; without wholeRequest bytesNeeded is 0,
    // so the entry is whole at once.
    if (!checkWhole(*added, now)) {
      discard(added);
      return;
    }
    // What its peer sent with its connect is here already: read now, a
    // request on its way is whole before the caps look at it.
    if (rules.wholeRequest && !added->whole && !readFrom(added)) return;
  }
  keepWithinCaps(newcomer);
}

// E.g. 1 MiB at 64 KiB/s with 10 grace seconds must be out within 10 s + 16000 ms; no rate leaves
// it no total limit.
void WaitingRoom::startReply(Entry& e, std::vector<SharedBytes> blocks, Clock::time_point now) {
  int64_t size = 0;
  for (const SharedBytes& block : blocks) size += int64_t(block->size());
  e.reply = std::move(blocks);
  e.replyBlock = e.replyOffset = 0;
  e.waitingSince = now;
  const WWWconnection::Pace& pace = rules.pace;
  e.progressDeadline = pace.stallSeconds > 0 ? limitFrom(now, pace.stallSeconds) : Clock::time_point::max();
  e.replyDeadline = Clock::time_point::max();
  if (pace.minimumBytesPerSecond > 0) {
    e.replyDeadline = now + std::chrono::seconds(pace.graceSeconds) +
                      std::chrono::milliseconds(size * 1000 / pace.minimumBytesPerSecond);
  }
}

// waitingSince restarts, so closeSlow and evictFrom weigh this wait as new.
void WaitingRoom::awaitRequest(Entry& e, Clock::time_point now) {
  e.reply.clear();
  e.replyBlock = e.replyOffset = 0;
  e.requestDeadline = limitFrom(now, rules.requestSeconds);
  e.codeDeadline = limitFrom(now, rules.idleSeconds);
  e.waitingSince = now;
}

// The total size the request needs, growing as it arrives: with a longest payload of 512, first 4,
// then 8, then 8 + length (300 gives 308); a length of 600 or a negative one gives kRefused.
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

// False only for a refused request. The time left to the request deadline is kept so that
// takeWhole's deadline for the worker continues the same budget.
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
    // Whole entries are not read again; their further bytes are for the worker.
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

// False when the entry was discarded; its iterator is then invalid.
bool WaitingRoom::readFrom(Entries::iterator e) {
  while (!e->whole) {
    size_t have = e->bytes.size();
    size_t want = bytesNeeded(*e) - have;
    e->bytes.resize(have + want);
    // Only what is here already: the listener never waits on one peer.
    int got = e->sock->read_ms(e->bytes.data() + have, 1, want, 0);
    if (got < 0) {
      discard(e);  // closed or failed
      return false;
    }
    e->bytes.resize(have + size_t(got));
    if (!checkWhole(*e, Clock::now())) {
      discard(e);
      return false;
    }
    // A full read goes round again, since knowing the code and then the length raises what
    // bytesNeeded asks.
    if (size_t(got) < want) break;  // the rest has not arrived yet
  }
  return true;
}

// Writes until the peer takes no more; every write that makes progress moves the stall deadline
// on.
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
  if (e->leaving) {
    closeAnswered(e);  // turned away: its answer is out
    return;
  }
  // The reply is out: the next request is awaited as a newcomer's is.
  awaitRequest(*e, now);
  // A refusal of the bytes already held discards it.
  if (!checkWhole(*e, now)) discard(e);
}

// Milliseconds until the next deadline or recheck, -1 when none. Whole entries are skipped: they
// wait for a worker under the deadline recorded when they became whole.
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
      // The idle limit applies only until the four code bytes are in.
      if (e->bytes.size() < kFieldSize) due = std::min(due, e->codeDeadline);
    }
    if (due <= now) {
      e = discard(e);
      continue;
    }
    next = std::min(next, due);
    ++e;
  }
  // No address can be over its cap while the room holds no more than that.
  auto counts = [](const Entry& e) { return !e.leaving && !e.whole; };
  // Not-whole connections from all addresses are swept with closeSlow, whose result can bring the
  // next wake earlier.
  if (rules.wholeRequest && rules.perAddress > 0 &&
      std::count_if(waiting.begin(), waiting.end(), counts) > rules.perAddress) {
    for (auto& fromAddress : waitingByAddress(nullptr)) {
      next = std::min(next, closeSlow(std::move(fromAddress.second), now));
    }
  }
  // Requests held back by readyToServe or the stranger share are looked at again after
  // kHeldBackRecheckMs.
  if (heldBack) next = std::min(next, now + std::chrono::milliseconds(kHeldBackRecheckMs));
  if (next == Clock::time_point::max()) return -1;
  // Rounded up, so that the wait never ends just before the limit.
  return std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
}

bool WaitingRoom::hasWhole() const {
  return std::any_of(waiting.begin(), waiting.end(), [](const Entry& e) { return e.whole; });
}

// The memo calls readyToServe once per code in a pass.
bool WaitingRoom::readyNow(const Entry& e, std::map<int32_t, bool>& memo) const {
  if (!rules.readyToServe || e.bytes.size() < kFieldSize) return true;
  int32_t code = varnel::loadInt32LE(e.bytes.data());
  auto known = memo.find(code);
  if (known == memo.end()) known = memo.emplace(code, rules.readyToServe(code)).first;
  return known->second;
}

// 0 for an address not served or forgotten.
uint64_t WaitingRoom::lastServed(const std::string& peer) const {
  auto found = served.find(peer);
  return found == served.end() ? 0 : found->second;
}

// Past kRememberedAddresses, orders below the median are forgotten: of orders 1 to 9, 5 to 9 stay.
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

WaitingRoom::Rank WaitingRoom::rankOf(const Entry& e, std::unordered_map<std::string, bool>& failingMemo) const {
  bool failing = false;
  if (rules.failingPeer) {
    auto known = failingMemo.find(e.peer);
    if (known == failingMemo.end()) known = failingMemo.emplace(e.peer, rules.failingPeer(e.peer)).first;
    failing = known->second;
  }
  // Built from whether it is a stranger, whether its address is failing, when its address was last
  // served, and the order it became whole; takeWhole takes the smallest.
  return Rank{!e.known, failing, lastServed(e.peer), e.wholeOrder};
}

// With strangersMayStart false, strangers' requests stay; heldBack then makes closeExpired wake
// for a recheck.
std::optional<WaitingRoom::Whole> WaitingRoom::takeWhole(bool strangersMayStart) {
  heldBack = false;
  std::map<int32_t, bool> ready;
  std::unordered_map<std::string, bool> failing;
  auto next = waiting.end();
  Rank nextRank;
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    if (!e->whole) continue;
    if (!readyNow(*e, ready) || (!e->known && !strangersMayStart && rules.wholeRequest)) {
      heldBack = true;
      continue;
    }
    Rank rank = rankOf(*e, failing);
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
  out.stranger = !next->known;
  if (rules.wholeRequest && rules.requestSeconds >= 0) {
    out.hasDeadline = true;
    // The worker gets the time that was left when the request became whole, not a fresh limit.
    out.deadline = Clock::now() + next->leftWhenWhole;
  }
  waiting.erase(next);
  return out;
}

// Entries being turned away do not count against the total.
size_t WaitingRoom::staying() const {
  return size_t(std::count_if(waiting.begin(), waiting.end(), [](const Entry& e) { return !e.leaving; }));
}

// Only the newcomer's address is checked against the per-address cap here.
void WaitingRoom::keepWithinCaps(const std::string& peer) {
  if (!rules.wholeRequest) return;
  // Each step closes or turns away a connection, or finds one whole that
  // was not: each loop ends.
  if (rules.perAddress > 0) {
    auto byAddress = waitingByAddress(&peer);
    if (!byAddress.empty()) closeSlow(std::move(byAddress.begin()->second), Clock::now());
  }
  if (rules.total > 0) {
    while (staying() > size_t(rules.total)) {
      // Stops when makeRoom finds nothing to close.
      if (!makeRoom()) break;
    }
  }
}

std::unordered_map<std::string, std::vector<WaitingRoom::Entries::iterator>> WaitingRoom::waitingByAddress(
    const std::string* only) {
  std::unordered_map<std::string, std::vector<Entries::iterator>> byAddress;
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    // Entries leaving or whole never count toward an address's cap.
    if (e->leaving || e->whole || (only != nullptr && e->peer != *only)) continue;
    byAddress[e->peer].push_back(e);
  }
  return byAddress;
}

// Oldest first, closes connections over the cap that waited at least slowAfterMs; when the next is
// not slow yet, returns when it will be so closeExpired wakes then. E.g. cap 8 and 10 waiting:
// only the two oldest can go.
Clock::time_point WaitingRoom::closeSlow(std::vector<Entries::iterator> fromAddress, Clock::time_point now) {
  const size_t cap = size_t(rules.perAddress);
  if (fromAddress.size() <= cap) return Clock::time_point::max();
  std::stable_sort(fromAddress.begin(), fromAddress.end(),
                   [](Entries::iterator a, Entries::iterator b) { return a->waitingSince < b->waitingSince; });
  size_t left = fromAddress.size();
  for (Entries::iterator e : fromAddress) {
    if (left <= cap) break;
    const Clock::time_point slowAt = e->waitingSince + std::chrono::milliseconds(std::max(rules.slowAfterMs, 0));
    if (now < slowAt) return slowAt;  // the rest came later still
    left--;
    // Its request may have come since the last look: whole, it stays.
    if (e->sending() || (readFrom(e) && !e->whole)) discard(e);
  }
  return Clock::time_point::max();
}

// Strangers' whole requests beyond their line's share go first, then the busiest stranger address,
// then the busiest known one.
bool WaitingRoom::makeRoom() {
  if (turnAwayBehindStrangersHead()) return true;
  for (bool known : {false, true}) {
    if (std::optional<std::string> busiest = busiestAddress(known)) return evictFrom(*busiest);
  }
  return false;
}

bool WaitingRoom::turnAwayBehindStrangersHead() {
  std::unordered_map<std::string, bool> failing;
  std::vector<std::pair<Rank, Entries::iterator>> line;
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    if (e->whole && !e->known) line.emplace_back(rankOf(*e, failing), e);
  }
  // Up to strangersWaiting whole requests of strangers keep their place; beyond that, the one
  // ranked last is turned away.
  if (line.size() <= size_t(std::max(rules.strangersWaiting, 0))) return false;
  auto last = std::max_element(line.begin(), line.end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
  turnAway(last->second);
  return true;
}

// Prefers the longest-waiting connection not yet whole; with none, turns away the address's newest
// whole one. True when it acted or found the request now whole.
bool WaitingRoom::evictFrom(const std::string& peer) {
  auto from = [&](const Entry& e) { return !e.leaving && e.peer == peer; };
  auto longest = waiting.end();
  for (auto e = waiting.begin(); e != waiting.end(); ++e) {
    if (from(*e) && !e->whole && (longest == waiting.end() || e->waitingSince < longest->waitingSince)) longest = e;
  }
  if (longest != waiting.end()) {
    // Its request may have come since the last look: then it is whole, and
    // the next step weighs it as such.
    if (longest->sending() || (readFrom(longest) && !longest->whole)) discard(longest);
    return true;
  }
  auto newest = std::find_if(waiting.rbegin(), waiting.rend(), from);
  if (newest == waiting.rend()) return false;
  turnAway(std::prev(newest.base()));
  return true;
}

void WaitingRoom::turnAway(Entries::iterator e) {
  std::string payload;
  if (rules.busyReply && e->bytes.size() >= kFieldSize) payload = rules.busyReply(varnel::loadInt32LE(e->bytes.data()));
  if (payload.empty()) {
    discard(e);
    return;
  }
  // Framed as a four-byte length followed by the payload.
  auto framed = std::make_shared<std::vector<char>>(kFieldSize + payload.size());
  varnel::storeInt32LE(framed->data(), int32_t(payload.size()));
  std::copy(payload.begin(), payload.end(), framed->begin() + kFieldSize);
  // No longer whole, it is never handed to a worker and closeExpired watches its reply deadlines;
  // leaving keeps it out of the caps.
  e->whole = false;
  e->bytes.clear();
  e->leaving = true;
  startReply(*e, {std::move(framed)}, Clock::now());
  // A few bytes: they go at once unless its peer's window is shut.
  writeTo(e);
}

std::optional<std::string> WaitingRoom::busiestAddress(bool known) const {
  struct Count {
    int all = 0;
    bool notWhole = false;  // it has a connection not yet whole
  };
  std::unordered_map<std::string, Count> counts;
  for (const Entry& e : waiting) {
    if (e.leaving || e.known != known) continue;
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
    if (e.leaving || e.known != known) continue;
    const Count& c = counts.at(e.peer);
    // Most connections wins; on equal counts an address with a connection not yet whole wins, and
    // on a full tie the first found, the one with the oldest connection.
    if (std::pair(c.all, c.notWhole) > most) {
      most = {c.all, c.notWhole};
      busiest = e.peer;
    }
  }
  return busiest;
}
