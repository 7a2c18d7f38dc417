/*
 * Registers the TarvoException table and writes its records. capture reduces a connection's
 * receive buffer to a bounded kind text and a bounded copy of the payload. logFailedRequest stores
 * that as one row, then trims the table to its newest rows. The descriptor is a function-local
 * static, built on the first call.
 */
#include "server/dispatch/exception_log.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "channel/connection.h"
#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/record.h"

dbFieldDescriptor* TarvoException::describe() {
  return dbFieldList({
      DB_FIELD(TarvoException, transDate),
      DB_FIELD(TarvoException, command),
      DB_FIELD(TarvoException, errBuf),
      DB_FIELD(TarvoException, errMsg),
  });
}

dbTableDescriptor* exceptionLogTable() {
  static dbTableDescriptor table(TarvoException::dbTableName, nullptr, sizeof(TarvoException),
                                 &TarvoException::describe);
  return &table;
}

FailedRequest FailedRequest::capture(int32_t command, const WWWconnection& c) {
  FailedRequest request;
  // Clamping to recvCapacity keeps every read inside the buffer even when recvLength exceeds it.
  size_t length = std::min(c.recvLength, c.recvCapacity);
  const char* payload = c.recvBuf.get();
  if (length > 0 && payload[0] != '\0') {
    size_t window = std::min(length, kMaxKindLength);
    const void* nul = std::memchr(payload, '\0', window);
    // The kind ends at the first NUL within the first 255 bytes; with no NUL there, it is those
    // 255 bytes, or fewer when fewer arrived.
    size_t kindLength = nul ? static_cast<const char*>(nul) - payload : window;
    request.kind.assign(payload, kindLength);
  }
  bool mayHoldSecret = command == kLoginCode || request.kind == "Employee";
  if (!mayHoldSecret) {
    // Only the bytes the handler had consumed (recvPos) are kept, at most 4096 of them.
    size_t consumed = std::min({c.recvPos, length, kMaxLoggedBytes});
    request.bytes.assign(reinterpret_cast<const int8_t*>(payload), reinterpret_cast<const int8_t*>(payload) + consumed);
  }
  return request;
}

void logFailedRequest(dbDatabase& db, int32_t command, const FailedRequest& request, size_t keepNewest) {
  TarvoException record;
  record.transDate = dbDateTime::current();
  record.command = command;
  record.errBuf = dbArray<int8_t>(request.bytes.data(), static_cast<int32_t>(request.bytes.size()));
  record.errMsg = request.kind.c_str();
  dbCheck(exceptionLogTable()->getDatabase() == &db);
  // Through the cursors, so that the map of record tables learns of the row.
  dbInsertWithCursors(exceptionLogTable(), &record);
  if (keepNewest == 0) return;
  // Rows are chained in the order they were stored: the first are the oldest.
  dbAnyCursor rows(exceptionLogTable(), dbCursorForUpdate, nullptr);
  int n = rows.selectAll();
  // removeCurrent runs once per excess row, starting at the first and oldest. For example, 105
  // rows with keepNewest 100 removes 5.
  for (int64_t excess = int64_t(n) - int64_t(keepNewest); excess > 0; excess--) rows.removeCurrent();
}
