#pragma once
// One end of a client-server connection: the socket, a send buffer in which a
// request or reply is assembled, and a receive buffer from which the other
// side's message is read field by field. Both programs use it.
//
// Wire layout (all integers int32 little-endian, texts Big5 ending in one NUL):
//   request  [0] code  [4] payload length L (only when L > 0)  [8] L bytes
//   reply    [0] payload length L (L > 0)  [4] L bytes
// A block (one payload, or one raw block of a download) longer than 65,536
// bytes travels in pieces of 65,536, the last one shorter or equal; after each
// piece, the last included, the receiver sends one byte of value 1 and the
// sender waits for it. Code and length fields are never split.
//
// Every read from the receive buffer stays inside the received payload: a
// read past its end raises dbException(0). A failed receive leaves the reply
// int32 -2, "Server disconnected." in the buffer, so callers read it like a
// real reply, and says why it failed (lastReceiveFailure): a message that
// never began, one announced longer than the receiver takes (refused on its
// length alone, before anything is allocated for it), or one that broke off.
// After the last two the stream is out of step: the rest of that message is
// still on its way, so the receiver's only sound move is to drop the socket.
//
// Time limits. Waiting for a message to begin (the reply a client awaits, the
// length of a request) takes at most readLimitSeconds, as the framing says.
// A pace may be asked of the peer (off by default): once a message has begun,
// no wait for progress may exceed pace.stallSeconds, and the whole message
// must arrive, or be taken, by its start + pace.graceSeconds + its size
// divided by pace.minimumBytesPerSecond. A reply made of several writes (the
// downloads) is one message from its first write to the next receive. So a
// peer that trickles a request, stops reading, or takes a few bytes now and
// then cannot hold a worker: a fresh limit per piece would let it. A request
// deadline bounds the reads of a whole request (a connection that has not
// logged in gets a short one). A message's start is its first bytes, or, with
// pace.countFromWait, the start of the wait for it: so a client holds a reply
// to its read limit plus its size at the rate, in all, however it trickles.
//
// Bytes read ahead. The server's listener may read the start of a request
// before a worker takes the connection (setReadAhead): every read then takes
// those bytes first, in order, before it waits on the socket, so the framing
// reads the request as it was sent.
//
// Used by one thread at a time. The socket is borrowed: the connection never
// deletes it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "channel/socket.h"

class WWWconnection {
 public:
  static constexpr size_t kInitialBufferSize = 4096;
  // A buffer grown beyond this is given back when a session ends
  // (releaseLargeBuffers): a slot must not keep the space of its largest
  // request, up to kMaxRequestLength, for every later session.
  static constexpr size_t kKeptBufferSize = size_t{256} << 10;
  static constexpr size_t kPieceSize = 65536;
  // Largest payload a server accepts in a request: a document with all its
  // lines is far smaller. Guards against allocating on a peer's word.
  static constexpr size_t kMaxRequestLength = size_t{64} << 20;
  // Largest reply a client connection accepts at all; the client asks each
  // reply for less (receive(maxLength)), by what its request can hold.
  static constexpr size_t kMaxReplyLength = size_t{1} << 30;
  static constexpr int kReadLimitSeconds = 180;
  static constexpr int32_t kDisconnectedStatus = -2;
  static constexpr const char* kDisconnectedText = "Server disconnected.";

  explicit WWWconnection(size_t maxReceiveLength = kMaxRequestLength);
  ~WWWconnection();
  WWWconnection(const WWWconnection&) = delete;
  WWWconnection& operator=(const WWWconnection&) = delete;

  // --- assembling (send buffer)
  // Empties the send buffer, drops a queued raw reply and rewinds the read
  // position.
  void reset();
  // Replaces each buffer grown beyond kKeptBufferSize with a fresh one of
  // kInitialBufferSize; what it held (a payload received, a reply assembled)
  // is gone.
  void releaseLargeBuffers();
  // Makes room for n more bytes in the send buffer and returns where they go.
  char* extendBuffer(size_t n);
  void append(const void* bytes, size_t n);
  void putBytes(const void* bytes, size_t n) { append(bytes, n); }
  void appendString(const char* text);
  void putString(const char* text) { appendString(text); }
  void putInt(int32_t value);
  // Whole payloads built elsewhere (protocol/payload_writer.h) go in with
  // append(writer.data(), writer.size()).

  // --- reading (receive buffer)
  // Why the last receive() failed.
  enum class ReceiveFailure {
    none,      // it succeeded
    nothing,   // no socket, or none of the message came: the read limit
               // passed, the peer closed or the socket failed first
    tooLong,   // its length was negative or above the cap: refused unread
    brokeOff,  // it began but did not come whole: cut off, too slow, or
               // no memory for it
  };
  // Reads one message [length][payload]. False after any failure, with the
  // failure reply planted.
  bool receive();
  // The same, refusing a payload longer than maxLength (or maxReceiveLength,
  // whichever is less) on its length alone.
  bool receive(size_t maxLength);
  ReceiveFailure lastReceiveFailure() const { return receiveFailure_; }
  // Copies the next n bytes of the payload; returns n.
  size_t getBytes(void* dest, size_t n);
  // The NUL-terminated text at the read position, valid until the next
  // receive; the position moves past its NUL.
  const char* getString();
  int32_t getInt();
  // The whole payload of the last message received (or the planted failure
  // reply), for a protocol reader: PayloadReader reader(c.receivedPayload()).
  // Valid until the next receive.
  std::span<const char> receivedPayload() const { return {recvBuf.get(), recvLength}; }
  // The part of it not read yet, from the read position on.
  std::span<const char> unreadPayload() const { return receivedPayload().subspan(recvPos); }
  // Moves the read position past n bytes read elsewhere; n must be unread.
  void consumeReceived(size_t n);
  // The payload of the last message received, taken out of the receive
  // buffer without a copy: the caller owns the buffer it arrived in (length
  // bytes of it are the payload), and the connection starts a fresh empty
  // buffer of kInitialBufferSize. So a reply kept after the next receive
  // costs no second copy of its bytes.
  struct TakenPayload {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
  };
  TakenPayload takeReceived();
  // The peer's address text ("" when unknown).
  const char* getPeer() const;
  // Makes room for n more received bytes (read position as the used count),
  // advances the read position by n, and returns the buffer start.
  char* reserveReceive(size_t n);

  // --- time limits
  struct Pace {
    int stallSeconds = 0;                // 0: off; longest wait for progress inside a message
    int64_t minimumBytesPerSecond = 0;   // 0: off; the rate a message must average...
    int graceSeconds = 10;               // ...after this many seconds
    bool countFromWait = false;          // received messages: the seconds count from the start
                                         // of the wait for them, not from their first bytes
  };
  // Reads until clearRequestDeadline() must be done within seconds from now.
  void setRequestDeadline(int seconds);
  // The same, by a moment of the steady clock.
  void setRequestDeadlineAt(std::chrono::steady_clock::time_point deadline);
  void clearRequestDeadline() { requestDeadlineMs_ = -1; }
  // Waits at most idleSeconds (-1: no limit) for the next request code, within
  // the request deadline. False on a time-out, an error or a closed peer.
  bool readRequestCode(int32_t& code, int idleSeconds);

  // --- bytes read ahead of this connection
  // The peer's bytes that arrived before this connection took its socket;
  // the next reads take them first. Replaces any left.
  void setReadAhead(std::string bytes);
  bool hasReadAhead() const { return readAheadPos_ < readAhead_.size(); }
  // What is left of them, taken out.
  std::string takeReadAhead();

  // --- a long raw reply, handed over whole (the client-program download)
  // Bytes shared, not copied, sent as they are (no length, no pieces to
  // acknowledge) once the request is done: by the server's worker, or, for a
  // connection that has not logged in, by its listener, so that a peer slow
  // to take them holds no worker. Blocks go out in the order queued.
  using SharedBytes = std::shared_ptr<const std::vector<char>>;
  void queueRaw(SharedBytes bytes);
  // Sends them now, within the reply's pace; raises dbException(0) when the
  // peer does not take them.
  void sendQueuedRaw();
  // Takes them out, unsent.
  std::vector<SharedBytes> takeQueuedRaw();

  // --- stream routines; failures raise dbException(0)
  void sendRaw(const void* bytes, size_t n);
  void receiveRaw(void* dest, size_t n);
  void sendText(const char* text);
  // Sends [sendUsed][bytes] and empties the send buffer; nothing when empty.
  // False on failure, with the bytes kept.
  bool flush();
  // Sends [code] and then flushes the payload.
  bool sendRequest(int32_t code);

  void* session = nullptr;   // server: logged-in employee, owned by the login/logout handlers
  socket_t* sock = nullptr;  // borrowed; null when none
  std::unique_ptr<char[]> recvBuf;  // recvCapacity + 1 bytes
  size_t recvCapacity = 0;
  size_t recvPos = 0;               // reads keep recvPos <= recvLength
  size_t recvLength = 0;            // bytes of the last payload; <= recvCapacity
  std::unique_ptr<char[]> sendBuf;  // sendCapacity + 1 bytes
  size_t sendCapacity = 0;
  size_t sendUsed = 0;              // < sendCapacity
  const char* address = nullptr;    // server: listen address text, shared with the server
  std::unique_ptr<char[]> peer;     // server: peer IPv4 text of the current session
  WWWconnection* next = nullptr;    // link in the worker pool's lists
  size_t maxReceiveLength;          // receive() refuses a longer payload
  int readLimitSeconds = kReadLimitSeconds;  // a wait for a message to begin
  Pace pace;                                 // asked of the peer; off unless set

 private:
  void plantFailureReply();
  // Reads exactly n bytes of the message being received; beginning: the wait
  // for its first bytes (the read limit), else a wait inside it (the pace).
  // got: how many of them came.
  bool readExact(void* dest, size_t n, bool beginning, size_t& got);
  bool readExact(void* dest, size_t n, bool beginning) {
    size_t got = 0;
    return readExact(dest, n, beginning, got);
  }
  // At least atLeast and at most n bytes from the peer (exactly n unless
  // atLeast says less): the bytes read ahead first, then the socket within
  // limitMs (-1: none; 0: already spent). got: how many came (those of a read
  // that the peer's close or an error ended are not counted).
  bool readPeer(void* dest, size_t n, int64_t limitMs, size_t& got, size_t atLeast);
  bool readPeer(void* dest, size_t n, int64_t limitMs, size_t& got) { return readPeer(dest, n, limitMs, got, n); }
  bool readPeer(void* dest, size_t n, int64_t limitMs) {
    size_t got = 0;
    return readPeer(dest, n, limitMs, got);
  }
  // Sends n bytes of the reply being sent, within its pace.
  bool writeAll(const void* src, size_t n);
  // Milliseconds one wait may take now: the wait's own limit (-1: none), cut
  // by the message's pace deadline and, for the request being read, by the
  // request deadline; 0 when spent.
  int64_t waitLimitMs(int64_t ownLimitMs, int64_t messageStartMs, int64_t messageBytes, bool reading) const;

  ReceiveFailure receiveFailure_ = ReceiveFailure::none;
  int64_t requestDeadlineMs_ = -1;  // steady ms; -1: none
  int64_t recvStartMs_ = -1;        // the message being received began here
  int64_t recvBytes_ = 0;           // its announced size (4 until the length is read)
  int64_t sendStartMs_ = -1;        // the reply being sent began here; -1: none since the last receive
  int64_t sentBytes_ = 0;           // bytes of it sent or being sent
  std::string readAhead_;           // the peer's bytes read before this connection took the socket
  size_t readAheadPos_ = 0;         // how many of them have been read
  std::vector<SharedBytes> queuedRaw_;  // a raw reply still to send, in order
};
