// What the exception log keeps of a failed request: the kind text and the
// consumed bytes, both bounded by the received payload and by size, and
// nothing at all of a request that may carry a password.

#include "server/dispatch/exception_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "channel/connection.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "server/dispatch/request_server.h"
#include "server/dispatch/worker_pool.h"

namespace {

// A connection whose receive buffer holds `buffer`, of which the first
// `length` bytes are the received payload and `consumed` have been read.
void fill(WWWconnection& c, const std::string& buffer, size_t length, size_t consumed) {
  c.recvPos = 0;
  c.recvLength = 0;
  char* dest = c.reserveReceive(buffer.size());
  std::memcpy(dest, buffer.data(), buffer.size());
  c.recvLength = length;
  c.recvPos = consumed;
}

std::string text(const char* s) { return std::string(s, std::strlen(s) + 1); }

TEST(ExceptionLog, CaptureStaysInsideThePayloadAndKeepsNoSecrets) {
  const std::string longKind(300, 'K');
  const std::string bigPayload = text("Product") + std::string(10000, 'x');
  const struct {
    const char* what;
    int32_t command;
    std::string buffer;
    size_t length, consumed;
    std::string kind;
    size_t bytes;
  } cases[] = {
      {"kind and consumed bytes", 6, text("Product") + "\1\0\0\0\2\0\0\0", 16, 12, "Product", 12},
      {"payload starting with NUL", 6, std::string("\0Product\0", 9), 9, 9, "", 9},
      {"stale bytes past the payload", 6, "ProductStale", 7, 7, "Product", 7},
      {"nothing received this time", 6, text("Employee") + "pw", 0, 0, "", 0},
      {"long kind cut", 9, longKind + '\0', 301, 301, std::string(255, 'K'), 301},
      {"consumed bytes capped", 6, bigPayload, bigPayload.size(), bigPayload.size(), "Product", 4096},
      {"login", 1, std::string("\3\0\0\0\1\0\0\0ADMIN\0QUILT\0", 20), 20, 20, "\3", 0},
      {"employee record", 7, text("Employee") + "E1\0N\0PW\0", 17, 17, "Employee", 0},
      {"similar kind", 7, text("EmployeeX") + "pw", 12, 12, "EmployeeX", 12},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    WWWconnection c;
    fill(c, k.buffer, k.length, k.consumed);
    FailedRequest request = FailedRequest::capture(k.command, c);
    EXPECT_EQ(request.kind, k.kind);
    ASSERT_EQ(request.bytes.size(), k.bytes);
    if (k.bytes > 0) {
      EXPECT_EQ(std::memcmp(request.bytes.data(), k.buffer.data(), k.bytes), 0);
    }
  }
}

TEST(WorkerPool, RefusesAPoolWithoutWorkersOrSlots) {
  dbDatabase db;
  TarvoServerApi server(&db, 0, nullptr);
  EXPECT_THROW(TarvoQueueManager(&server, &db, 0, 1), dbException);
  EXPECT_THROW(TarvoQueueManager(&server, &db, 1, 0), dbException);
}

}  // namespace
