// Runs the real dispatch loop over one connection whose peer sends arbitrary
// bytes: request codes, lengths and payloads that the handlers read with the
// real record readers. Whatever arrives, the loop must end the session
// cleanly, never read outside a payload, and log at most one failed request
// per session; the database must stay usable for the next input.
//
// The handlers stand in for the server's: each reads its request the way the
// real one does (kind text, then the kind's record layout, counts of lines),
// takes the database lock, and replies with the records it read.
//
// Run: fuzz_request_path -max_total_time=60 fuzz/corpus/fuzz_request_path

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "engine286/file_layout.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "records/record_tables.h"
#include "records/wire.h"
#include "server/dispatch/exception_log.h"
#include "server/dispatch/request_server.h"

namespace {

// Below a socket pair's buffer, so the whole request stream is written before
// the loop starts, and every reply fits without a reader on the other end.
constexpr size_t kMaxInput = 16384;

void check(bool condition) {
  if (!condition) std::abort();
}

// Reads the record the kind names and writes it back; false for a kind the
// request does not know (answered with nothing, as the server does).
template <class R>
void echo(WWWconnection* c) {
  R record;
  readRecord(record, *c);
  writeRecord(record, *c);
}

bool echoByKind(const std::string& kind, WWWconnection* c) {
  if (kind == "Employee") echo<Employee>(c);
  else if (kind == "Product") echo<Product>(c);
  else if (kind == "ProductCategory") echo<ProductCategory>(c);
  else if (kind == "Branch") echo<Branch>(c);
  else if (kind == "BranchInfo") echo<BranchInfo>(c);
  else if (kind == "PO") echo<PO>(c);
  else if (kind == "SO") echo<SO>(c);
  else if (kind == "Shift") echo<Shift>(c);
  else if (kind == "Stock") echo<Stock>(c);
  else if (kind == "EmpMsg") echo<EmpMsg>(c);
  else return false;
  return true;
}

dbDatabase* database = nullptr;

bool loginRequest(WWWconnection* c) {
  dbCheck(c->receive());
  int32_t version = c->getInt();
  c->getInt();  // volume serial
  c->getString();
  c->getString();
  database->lock();
  c->putInt(version == 3 ? -2 : -3);
  return true;
}

bool getRequest(WWWconnection* c) {
  dbCheck(c->receive());
  std::string kind = c->getString();
  database->lock();
  int32_t oid = c->getInt();
  c->putInt(oid == 0 ? -2 : -1);
  echoByKind(kind, c);
  return true;
}

// A document with its item lines, or a product with its stock lines.
bool insertRequest(WWWconnection* c) {
  dbCheck(c->receive());
  std::string kind = c->getString();
  database->lock();
  if (!echoByKind(kind, c)) return true;
  if (kind == "PO" || kind == "SO" || kind == "Shift") {
    int32_t n = readCount(*c, kItemLineWireSize);
    for (int32_t i = 0; i < n; ++i) {
      PItem line;
      readRecord(line, *c);
      c->putInt(line.quantity);
    }
  } else if (kind == "Product") {
    int32_t n = readCount(*c, kBranchInfoWireSize);
    for (int32_t i = 0; i < n; ++i) {
      BranchInfo line;
      readRecord(line, *c);
      writeRecord(line, *c);
    }
  }
  return true;
}

// Reads over a record that already holds other values, as an update does.
bool updateRequest(WWWconnection* c) {
  dbCheck(c->receive());
  std::string kind = c->getString();
  database->lock();
  c->getInt();  // object id
  if (kind == "Employee") {
    Employee stored;
    stored.oid = 99;
    stored.messageDate.stamp = 1234;
    readRecord(stored, *c);
    check(stored.oid == 99 && stored.messageDate.stamp == 1234);
    c->putInt(-1);
  } else {
    echoByKind(kind, c);
  }
  return true;
}

bool silentRequest(WWWconnection* c) {
  if (c->receive()) c->getString();
  database->lock();
  return true;
}

bool logoutRequest(WWWconnection*) { return false; }

const std::array<RequestHandler, 12> handlers = {
    RequestHandler(silentRequest), RequestHandler(loginRequest), RequestHandler(silentRequest), nullptr, nullptr,
    RequestHandler(getRequest),    RequestHandler(insertRequest), RequestHandler(updateRequest),
    RequestHandler(silentRequest), RequestHandler(silentRequest), RequestHandler(silentRequest),
    RequestHandler(logoutRequest),
};

TarvoServerApi* server = nullptr;
WWWconnection* slot = nullptr;  // reused like a pool's slot, buffers and all

uint32_t exceptionRows() {
  database->lock();
  const auto* row = reinterpret_cast<const dbTable*>(database->getRow(exceptionLogTable()->tableOid));
  return row->nRows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz_request_path.XXXXXX";
  check(mkdtemp(dir) != nullptr);
  std::string file = std::string(dir) + "/VarnelNet.tvo";
  registerRecordTables();
  database = new dbDatabase();
  check(database->open("VarnelNet", file.c_str()));
  check(dbLoadSchema(*database, true, true));
  // The file lives on, mapped, only while the process runs.
  unlink(file.c_str());
  rmdir(dir);
  server = new TarvoServerApi(database, int(handlers.size()), handlers.data());
  server->requestTimeout = 1;
  slot = new WWWconnection(1 << 20);
  slot->readLimitSeconds = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (size > 0) check(send(fds[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
  shutdown(fds[1], SHUT_WR);  // the client has said all it will say

  {
    win_socket sock(fds[0]);  // owns fds[0]
    slot->reset();
    slot->sock = &sock;
    check(server->serve(slot));
    check(slot->sock == nullptr);
    check(slot->recvPos <= slot->recvLength && slot->recvLength <= slot->recvCapacity);
  }
  close(fds[1]);

  // At most one failed request per session, and the database takes the next
  // transaction as if nothing had happened.
  uint32_t logged = exceptionRows();
  check(logged <= 1);
  if (logged > 0) dbDeleteAllRows(*database, exceptionLogTable());
  database->commit();
  return 0;
}
