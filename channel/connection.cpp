/*
 * Implements the framing of WWWconnection over a borrowed socket. Outgoing fields collect in a
 * growable send buffer that flush() sends after their length. receive() reads one length-prefixed
 * message into a growable receive buffer, and the get readers walk it with recvPos under bounds
 * checks. Every socket wait goes through readPeer() or writeAll(): these first use any bytes read
 * ahead, and take a limit from waitLimitMs(), which joins the wait's own limit, the request
 * deadline and the pace deadline of the message under way. Payloads over kPieceSize move in
 * pieces, each answered by a one-byte acknowledgement.
 */
#include "channel/connection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "channel/little_endian.h"
#include "engine286/exception.h"

namespace {

// Out-of-memory class of the engine's error classes.
constexpr int kOutOfMemoryClass = 6;

// Room for n more bytes behind `used`: when used + n reaches the capacity, the
// capacity becomes the larger of its double and used + n, and capacity + 1
// bytes are allocated. Never shrinks. Throws std::bad_alloc when the size
// cannot be represented or allocated.
void growBuffer(std::unique_ptr<char[]>& buf, size_t& capacity, size_t used, size_t n) {
  // The cap keeps capacity * 2 and grown + 1 below SIZE_MAX, so neither the doubling nor the extra
  // allocated byte can overflow.
  constexpr size_t limit = SIZE_MAX / 2 - 1;
  if (used > limit || n > limit - used || capacity > limit) throw std::bad_alloc();
  // Growth also happens when used + n equals the capacity. Example: capacity 4096, used 4000 and n
  // 200 give 4200, so grown = max(8192, 4200) = 8192 and 8193 bytes are allocated.
  if (used + n < capacity) return;
  size_t grown = std::max(capacity * 2, used + n);
  // The fresh bytes are left uninitialised; only the used prefix is copied over.
  auto fresh = std::make_unique_for_overwrite<char[]>(grown + 1);
  if (used > 0) std::memcpy(fresh.get(), buf.get(), used);
  buf = std::move(fresh);
  capacity = grown;
}

// Milliseconds of the steady clock, so the deadlines kept in this unit do not move when the wall
// clock is set.
int64_t steadyNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A negative count maps to -1, the no-limit value of the wait limits; 180 becomes 180000.
int64_t secondsToMs(int seconds) { return seconds < 0 ? -1 : static_cast<int64_t>(seconds) * 1000; }

}  // namespace

WWWconnection::WWWconnection(size_t maxReceive)
    : recvBuf(std::make_unique<char[]>(kInitialBufferSize + 1)),
      recvCapacity(kInitialBufferSize),
      sendBuf(std::make_unique<char[]>(kInitialBufferSize + 1)),
      sendCapacity(kInitialBufferSize),
      maxReceiveLength(maxReceive) {}

WWWconnection::~WWWconnection() { reset(); }

// recvLength is left as it is, so the last payload can be read again from its start.
void WWWconnection::reset() {
  sendUsed = 0;
  recvPos = 0;
  queuedRaw_.clear();
}

// Lengths and positions are zeroed together with the buffer they describe, so no later read or
// append reaches past the fresh 4,096-byte buffer.
void WWWconnection::releaseLargeBuffers() {
  if (recvCapacity > kKeptBufferSize) {
    recvBuf = std::make_unique<char[]>(kInitialBufferSize + 1);
    recvCapacity = kInitialBufferSize;
    recvLength = 0;
    recvPos = 0;
  }
  if (sendCapacity > kKeptBufferSize) {
    sendBuf = std::make_unique<char[]>(kInitialBufferSize + 1);
    sendCapacity = kInitialBufferSize;
    sendUsed = 0;
  }
}

char* WWWconnection::extendBuffer(size_t n) {
  try {
    growBuffer(sendBuf, sendCapacity, sendUsed, n);
  } catch (const std::bad_alloc&) {
    // An allocation failure surfaces as the engine's out-of-memory error, carrying the requested
    // size clamped to INT_MAX.
    throw dbException(kOutOfMemoryClass, nullptr, static_cast<int>(std::min<size_t>(n, INT_MAX)));
  }
  // Taken after growBuffer, because growing replaces sendBuf; the pointer stays good only until
  // the next extendBuffer call.
  char* place = sendBuf.get() + sendUsed;
  sendUsed += n;
  return place;
}

void WWWconnection::append(const void* bytes, size_t n) {
  char* place = extendBuffer(n);
  if (n > 0) std::memcpy(place, bytes, n);
}

void WWWconnection::appendString(const char* text) { append(text, std::strlen(text) + 1); }

void WWWconnection::putInt(int32_t value) { varnel::storeInt32LE(extendBuffer(4), value); }

char* WWWconnection::reserveReceive(size_t n) {
  // recvPos serves as the used count, which is why receive() zeroes it first: the buffer is then
  // sized for exactly the payload, from its start.
  growBuffer(recvBuf, recvCapacity, recvPos, n);
  recvPos += n;
  return recvBuf.get();
}

bool WWWconnection::receive() { return receive(maxReceiveLength); }

bool WWWconnection::receive(size_t maxLength) {
  // Whatever is sent after this belongs to the reply to this message.
  sendStartMs_ = -1;
  sentBytes_ = 0;
  const int64_t waitStartMs = steadyNowMs();
  receiveFailure_ = ReceiveFailure::nothing;
  try {
    dbCheck(sock != nullptr);
    unsigned char field[4];
    recvStartMs_ = -1;
    size_t got = 0;
    // The length field is read as a beginning, so got tells a message that never came (nothing)
    // from one cut inside its length (brokeOff).
    if (!readExact(field, sizeof field, true, got)) {
      if (got > 0) receiveFailure_ = ReceiveFailure::brokeOff;
      throw dbException(0);
    }
    // From here on, any failure is reported as brokeOff, an allocation failure in reserveReceive
    // included.
    receiveFailure_ = ReceiveFailure::brokeOff;
    int32_t length = varnel::loadInt32LE(field);
    // The length is the peer's word: refuse it before it sizes an allocation.
    if (length < 0 || static_cast<size_t>(length) > std::min(maxLength, maxReceiveLength)) {
      // Example: with maxReceiveLength 64 MiB and maxLength 1 GiB the cap is 64 MiB, so a length
      // of 100,000,000 is refused before any allocation.
      receiveFailure_ = ReceiveFailure::tooLong;
      throw dbException(0);
    }
    // With countFromWait the pace counts from before the length was awaited, so idle time before
    // the message counts against its rate.
    recvStartMs_ = pace.countFromWait ? waitStartMs : steadyNowMs();
    // The announced size includes the 4-byte length field: a length of 100 gives 104.
    recvBytes_ = 4 + static_cast<int64_t>(length);
    recvLength = 0;
    recvPos = 0;
    reserveReceive(static_cast<size_t>(length));
    receiveRaw(recvBuf.get(), static_cast<size_t>(length));
    recvLength = static_cast<size_t>(length);
    recvPos = 0;
    recvStartMs_ = -1;
    receiveFailure_ = ReceiveFailure::none;
    return true;
  } catch (const dbException&) {
  } catch (const std::bad_alloc&) {
  }
  // Both kinds of error end here, and the planted reply replaces whatever payload the buffer held.
  recvStartMs_ = -1;
  plantFailureReply();
  return false;
}

WWWconnection::TakenPayload WWWconnection::takeReceived() {
  // The buffer moves out whole, at its full capacity; only recvLength bytes of it are payload.
  TakenPayload taken{std::move(recvBuf), recvLength};
  recvBuf = std::make_unique<char[]>(kInitialBufferSize + 1);
  recvCapacity = kInitialBufferSize;
  recvLength = 0;
  recvPos = 0;
  return taken;
}

// Example: 30 seconds makes the deadline now + 30000 steady milliseconds.
void WWWconnection::setRequestDeadline(int seconds) { requestDeadlineMs_ = steadyNowMs() + secondsToMs(seconds); }

void WWWconnection::setRequestDeadlineAt(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  // Clamped at 0, so a moment before the clock's epoch means already passed rather than -1, which
  // stands for no deadline.
  requestDeadlineMs_ = std::max<int64_t>(0, duration_cast<milliseconds>(deadline.time_since_epoch()).count());
}

void WWWconnection::setReadAhead(std::string bytes) {
  readAhead_ = std::move(bytes);
  readAheadPos_ = 0;
}

std::string WWWconnection::takeReadAhead() {
  std::string left = readAhead_.substr(readAheadPos_);
  readAhead_.clear();
  readAheadPos_ = 0;
  return left;
}

bool WWWconnection::readPeer(void* dest, size_t n, int64_t limitMs, size_t& got, size_t atLeast) {
  char* out = static_cast<char*>(dest);
  // Read-ahead bytes are served first, at most n of them. Once all are used, the stored string is
  // replaced by an empty one.
  size_t ahead = std::min(n, readAhead_.size() - readAheadPos_);
  if (ahead > 0) {
    std::memcpy(out, readAhead_.data() + readAheadPos_, ahead);
    readAheadPos_ += ahead;
    if (readAheadPos_ == readAhead_.size()) setReadAhead(std::string());
  }
  got = ahead;
  if (got >= atLeast) return true;
  // A limit of 0 means spent, and fails without touching the socket.
  if (limitMs == 0 || n - ahead > static_cast<size_t>(INT_MAX)) return false;
  // read_ms is asked for at least atLeast - ahead and at most n - ahead bytes; a result of zero or
  // below adds nothing to got.
  int read = sock->read_ms(out + ahead, atLeast - ahead, n - ahead, limitMs);
  if (read > 0) got += static_cast<size_t>(read);
  return got >= atLeast;
}

bool WWWconnection::readRequestCode(int32_t& code, int idleSeconds) {
  // Clearing the send pace here makes the reply to this request a new message from its first
  // write.
  sendStartMs_ = -1;
  sentBytes_ = 0;
  if (sock == nullptr) return false;
  // The idle wait has no pace (message start -1) and is cut only by the request deadline.
  int64_t limit = waitLimitMs(secondsToMs(idleSeconds), -1, 0, true);
  unsigned char field[4];
  if (!readPeer(field, sizeof field, limit)) return false;
  code = varnel::loadInt32LE(field);
  return true;
}

int64_t WWWconnection::waitLimitMs(int64_t ownLimitMs, int64_t messageStartMs, int64_t messageBytes,
                                   bool reading) const {
  const int64_t now = steadyNowMs();
  int64_t limit = ownLimitMs;
  // Each deadline cuts the limit to the time left before it, never below 0; a limit of -1 is
  // replaced outright.
  auto cutAt = [&](int64_t deadline) {
    int64_t left = std::max<int64_t>(0, deadline - now);
    limit = limit < 0 ? left : std::min(limit, left);
  };
  if (reading && requestDeadlineMs_ >= 0) cutAt(requestDeadlineMs_);
  if (pace.minimumBytesPerSecond > 0 && messageStartMs >= 0) {
    // Example: at a rate of 1000 bytes per second with grace 10, a 50,000-byte message begun at t
    // = 0 must end by 60,000 ms, so at now = 20,000 a wait gets at most 40,000 ms.
    cutAt(messageStartMs + secondsToMs(pace.graceSeconds) + messageBytes * 1000 / pace.minimumBytesPerSecond);
  }
  return limit;
}

bool WWWconnection::readExact(void* dest, size_t n, bool beginning, size_t& got) {
  got = 0;
  if (n > static_cast<size_t>(INT_MAX)) return false;
  // Inside a message a wait is bounded by stallSeconds when the pace sets it; otherwise it is
  // bounded by readLimitSeconds, as a beginning is.
  int64_t own = !beginning && pace.stallSeconds > 0 ? secondsToMs(pace.stallSeconds) : secondsToMs(readLimitSeconds);
  // A beginning passes no message start, so only the read limit and the request deadline bound it,
  // never the pace.
  int64_t limit = waitLimitMs(own, beginning ? -1 : recvStartMs_, recvBytes_, true);
  if (!beginning || n <= 1) return readPeer(dest, n, limit, got);
  // A message's first bytes are counted as they come (a read that the peer's
  // close ends counts none), so one that broke off in its first field is told
  // from one that never began. The rest takes what is left of the one wait.
  const int64_t startMs = steadyNowMs();
  if (!readPeer(dest, n, limit, got, 1)) return false;
  if (got == n) return true;
  // Example: a limit of 180000 and a first byte after 1000 ms leave 179000 ms for the rest of the
  // field.
  int64_t left = limit < 0 ? -1 : std::max<int64_t>(0, limit - (steadyNowMs() - startMs));
  size_t more = 0;
  bool whole = readPeer(static_cast<char*>(dest) + got, n - got, left, more);
  got += more;
  return whole;
}

bool WWWconnection::writeAll(const void* src, size_t n) {
  // The first write since the last receive or request code starts the reply's pace clock.
  if (sendStartMs_ < 0) {
    sendStartMs_ = steadyNowMs();
    sentBytes_ = 0;
  }
  // This write's bytes are counted before the limit is taken, which gives the pace deadline room
  // for them.
  sentBytes_ += static_cast<int64_t>(n);
  int64_t own = pace.stallSeconds > 0 ? secondsToMs(pace.stallSeconds) : -1;
  int64_t limit = waitLimitMs(own, sendStartMs_, sentBytes_, false);
  // Only the reply's pace applies here; the request deadline does not, because reading is false.
  if (limit == 0) return false;
  return sock->write_ms(src, n, limit);
}

void WWWconnection::plantFailureReply() {
  // The buffer never shrinks below its initial 4,096 bytes, ample for this.
  size_t textSize = std::strlen(kDisconnectedText) + 1;
  // The planted reply is 4 + 21 bytes (the 20 characters and their NUL), so recvLength becomes 25.
  varnel::storeInt32LE(recvBuf.get(), kDisconnectedStatus);
  std::memcpy(recvBuf.get() + 4, kDisconnectedText, textSize);
  recvLength = 4 + textSize;
  recvPos = 0;
}

size_t WWWconnection::getBytes(void* dest, size_t n) {
  // The bound is written as a subtraction so that a huge n cannot wrap the sum.
  dbCheck(recvLength <= recvCapacity && recvPos <= recvLength && n <= recvLength - recvPos);
  if (n > 0) std::memcpy(dest, recvBuf.get() + recvPos, n);
  recvPos += n;
  return n;
}

const char* WWWconnection::getString() {
  dbCheck(recvLength <= recvCapacity && recvPos <= recvLength);
  const char* start = recvBuf.get() + recvPos;
  // The search is limited to the unread payload, so it never reads past recvLength.
  const void* nul = std::memchr(start, '\0', recvLength - recvPos);
  dbCheck(nul != nullptr);  // a text cut off by the end of the payload
  recvPos += static_cast<const char*>(nul) - start + 1;
  return start;
}

void WWWconnection::consumeReceived(size_t n) {
  dbCheck(recvPos <= recvLength && n <= recvLength - recvPos);
  recvPos += n;
}

int32_t WWWconnection::getInt() {
  unsigned char field[4];
  getBytes(field, sizeof field);
  return varnel::loadInt32LE(field);
}

const char* WWWconnection::getPeer() const { return peer ? peer.get() : ""; }

void WWWconnection::sendRaw(const void* bytes, size_t n) {
  dbCheck(sock != nullptr);
  const char* src = static_cast<const char*>(bytes);
  // A block of kPieceSize bytes or fewer goes in one write with no acknowledgement. Example:
  // 150,000 bytes go as 65,536, 65,536 and 18,928, each followed by a wait for one byte.
  if (n <= kPieceSize) {
    if (!writeAll(src, n)) throw dbException(0);
    return;
  }
  for (size_t offset = 0; offset < n; offset += kPieceSize) {
    if (!writeAll(src + offset, std::min(kPieceSize, n - offset))) throw dbException(0);
    // The acknowledgement is part of the reply's exchange: its pace holds.
    char ack;  // its value is not examined
    int64_t own = pace.stallSeconds > 0 ? secondsToMs(pace.stallSeconds) : secondsToMs(readLimitSeconds);
    int64_t limit = waitLimitMs(own, sendStartMs_, sentBytes_, false);
    // The acknowledgement wait is also cut by the reply's pace, so slow acknowledging cannot
    // stretch the reply.
    if (limit == 0 || sock->read_ms(&ack, 1, 1, limit) != 1) throw dbException(0);
  }
}

void WWWconnection::queueRaw(SharedBytes bytes) {
  // Null and empty blocks are dropped, so no zero-length write is attempted.
  if (bytes != nullptr && !bytes->empty()) queuedRaw_.push_back(std::move(bytes));
}

void WWWconnection::sendQueuedRaw() {
  // The queue is emptied before sending, so nothing stays queued after a failure.
  std::vector<SharedBytes> blocks = takeQueuedRaw();
  if (blocks.empty()) return;
  dbCheck(sock != nullptr);
  // In pieces, so that the wait for progress is judged piece by piece.
  for (const SharedBytes& block : blocks) {
    for (size_t offset = 0; offset < block->size(); offset += kPieceSize) {
      if (!writeAll(block->data() + offset, std::min(kPieceSize, block->size() - offset))) throw dbException(0);
    }
  }
}

std::vector<WWWconnection::SharedBytes> WWWconnection::takeQueuedRaw() {
  std::vector<SharedBytes> blocks;
  blocks.swap(queuedRaw_);
  return blocks;
}

void WWWconnection::receiveRaw(void* dest, size_t n) {
  if (n == 0) return;
  dbCheck(sock != nullptr);
  char* out = static_cast<char*>(dest);
  if (n <= kPieceSize) {
    if (!readExact(out, n, false)) throw dbException(0);
    return;
  }
  const char ack = 1;
  for (size_t offset = 0; offset < n; offset += kPieceSize) {
    if (!readExact(out + offset, std::min(kPieceSize, n - offset), false)) throw dbException(0);
    // The acknowledgement write is bounded by stallSeconds or by nothing, and cut by the message
    // pace and by the request deadline.
    int64_t own = pace.stallSeconds > 0 ? secondsToMs(pace.stallSeconds) : -1;
    int64_t limit = waitLimitMs(own, recvStartMs_, recvBytes_, true);
    if (limit == 0 || !sock->write_ms(&ack, 1, limit)) throw dbException(0);
  }
}

void WWWconnection::sendText(const char* text) {
  dbCheck(sock != nullptr);
  // Text goes out with its NUL, without a length field or pieces.
  if (!writeAll(text, std::strlen(text) + 1)) throw dbException(0);
}

bool WWWconnection::flush() {
  if (sendUsed == 0) return true;
  try {
    // The length field is an int32, so a larger assembled reply fails here and stays in the
    // buffer.
    dbCheck(sendUsed <= static_cast<size_t>(INT32_MAX));
    unsigned char field[4];
    varnel::storeInt32LE(field, static_cast<int32_t>(sendUsed));
    // Field and payload go in separate sendRaw calls, so the length field is never split into
    // pieces.
    sendRaw(field, sizeof field);
    sendRaw(sendBuf.get(), sendUsed);
  } catch (const dbException&) {
    return false;
  }
  sendUsed = 0;
  return true;
}

bool WWWconnection::sendRequest(int32_t code) {
  try {
    unsigned char field[4];
    varnel::storeInt32LE(field, code);
    sendRaw(field, sizeof field);
  } catch (const dbException&) {
    return false;
  }
  // flush sends nothing for an empty payload, so a request without a payload is only its code.
  return flush();
}
