// Feeds arbitrary bytes to a connection as a message from its peer, then reads
// the payload field by field in an order the input chooses. Every read must
// either stay inside the received bytes or be refused with dbException(0);
// a failed receive must leave the planted failure reply.
//
// Input: [k][k read steps][bytes on the wire, the first four being the length]
// Read step b: b % 4 = 0 int, 1 text, 2 (b / 4) bytes, 3 rewind (reset).
//
// Run: fuzz_payload_reader -max_total_time=60 fuzz/corpus/fuzz_payload_reader

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/exception.h"

namespace {

// Below a socket pair's buffer, so the whole message is written before the
// read starts; above one piece would need a piece-aware peer.
constexpr size_t kMaxWire = 60000;
// A small cap keeps a hostile length field cheap while still exercising it.
constexpr size_t kReceiveCap = size_t{1} << 20;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t stepCount = std::min<size_t>(data[0], size - 1);
  const uint8_t* steps = data + 1;
  const uint8_t* wire = steps + stepCount;
  size_t wireSize = std::min(size - 1 - stepCount, kMaxWire);

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (wireSize > 0) check(send(fds[1], wire, wireSize, MSG_NOSIGNAL) == static_cast<ssize_t>(wireSize));
  shutdown(fds[1], SHUT_WR);  // the peer has said all it will say

  {
    win_socket sock(fds[0]);  // owns fds[0]
    WWWconnection conn(kReceiveCap);
    conn.sock = &sock;
    conn.readLimitSeconds = 1;
    if (!conn.receive()) {
      check(conn.recvLength == 25 && conn.recvPos == 0);
      check(std::memcmp(conn.recvBuf.get() + 4, "Server disconnected.", 21) == 0);
    }
    const char* begin = conn.recvBuf.get();
    const char* end = begin + conn.recvLength;
    char scratch[64];
    for (size_t i = 0; i < stepCount; ++i) {
      uint8_t b = steps[i];
      size_t before = conn.recvPos;
      try {
        switch (b % 4) {
          case 0:
            conn.getInt();
            check(conn.recvPos == before + 4);
            break;
          case 1: {
            const char* text = conn.getString();
            size_t length = std::strlen(text);
            check(text == begin + before && text + length < end);
            check(conn.recvPos == before + length + 1);
            break;
          }
          case 2:
            conn.getBytes(scratch, b / 4);
            check(conn.recvPos == before + b / 4);
            break;
          default:
            conn.reset();
            check(conn.recvPos == 0);
            break;
        }
      } catch (const dbException& e) {
        check(e.getErrCode() == 0);
        check(conn.recvPos == before);  // a refused read moves nothing
      }
      check(conn.recvPos <= conn.recvLength);
    }
  }
  close(fds[1]);
  return 0;
}
