#pragma once
// The exception log: one TarvoException record per request whose handler
// raised an exception, written by the dispatch loop. The program never reads
// the table; it is there for whoever inspects the database file.
//
// No secret is ever logged: for a login request, and for any request whose
// kind is "Employee" (which carries a password), the request bytes are left
// out. Everything stored is bounded, because the requests come from anyone
// who can reach the port.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine286/class.h"

class WWWconnection;
class dbDatabase;

struct TarvoException {
  dbDateTime transDate;    // time of the failure
  int32_t command = 0;     // the request code
  dbArray<int8_t> errBuf;  // the request bytes the handler had consumed (bounded)
  const char* errMsg = ""; // the request's kind text, or ""

  static constexpr const char* dbTableName = "TarvoException";
  static dbFieldDescriptor* describe();
};

// The table's descriptor, registered on the first call. The server registers
// it through registerServerTables() (server/operations/server_records.h),
// which keeps it in its place in the file: right after the record tables.
dbTableDescriptor* exceptionLogTable();

// What the log keeps of a failed request.
struct FailedRequest {
  static constexpr size_t kMaxKindLength = 255;         // longer kind texts are cut
  static constexpr size_t kMaxLoggedBytes = 4096;       // of the consumed payload
  static constexpr int32_t kLoginCode = 1;

  std::string kind;           // the text at the start of the payload, or ""
  std::vector<int8_t> bytes;  // the consumed payload, empty when it may hold a secret

  // Reads the connection's receive buffer without ever looking past the
  // received payload.
  static FailedRequest capture(int32_t command, const WWWconnection& c);
};

// Inserts one TarvoException record for the request, then removes the
// oldest records beyond keepNewest (0: keeps all): anyone who can reach the
// port can make requests fail, so the table keeps only its newest rows.
// REQUIRES: the calling thread is attached and holds the exclusive lock; the
// table is bound to the database.
void logFailedRequest(dbDatabase& db, int32_t command, const FailedRequest& request, size_t keepNewest = 0);
