// Runs the real dispatch loop over one connection whose peer sends arbitrary
// bytes: request codes, lengths and payloads that the handlers read with the
// protocol's record readers. Whatever arrives, the loop must end the session
// cleanly, never read outside a payload, and log at most one failed request
// per session; the database must stay usable for the next input.
//
// The handlers stand in for the server's and run the way the server runs
// them: over an Exchange built from the received payload, as the server's
// table entry does (ServerOperations::overConnection), each reads its request
// as the real one does (kind text, then the kind's record layout, counts of
// lines), takes the database lock, and replies with the records it read.
//
// Run: fuzz_request_path -max_total_time=60 fuzz/corpus/fuzz_request_path

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "engine286/file_layout.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "records/record_tables.h"
#include "server/dispatch/exception_log.h"
#include "server/dispatch/request_server.h"
#include "server/operations/exchange.h"

namespace {

using varnel::Exchange;
namespace kinds = varnel::kinds;
namespace protocol = varnel::protocol;

// Below a socket pair's buffer, so the whole request stream is written before
// the loop starts. The replies are read as they come (ReplyDrain): a few
// kilobytes of requests can ask for far more, and a loop that cannot send
// them would wait out the send limit on every such input.
constexpr size_t kMaxInput = 16384;

// Reads and drops everything the server sends on each socket handed to it,
// until the server closes its end, and then closes the socket: on a thread
// of its own that lives as long as the process, and that the input never
// waits for (a thread started, or a wait, per input would cost more than
// the input). The sockets are drained in the order handed over; each one's
// server end is closed before the next is handed over, so none holds up the
// next.
class ReplyDrain {
 public:
  ReplyDrain() { std::thread([this] { run(); }).detach(); }
  // Takes the socket over.
  void drain(int socket) {
    std::lock_guard<std::mutex> lock(guard);
    sockets.push_back(socket);
    handed.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(guard);
    for (;;) {
      handed.wait(lock, [this] { return !sockets.empty(); });
      const int socket = sockets.front();
      sockets.pop_front();
      lock.unlock();
      char buf[65536];
      while (read(socket, buf, sizeof buf) > 0) {
      }
      close(socket);
      lock.lock();
    }
  }

  std::mutex guard;
  std::condition_variable handed;  // a socket was handed over
  std::deque<int> sockets;         // handed over, not yet drained
};

void check(bool condition) {
  if (!condition) std::abort();
}

// Reads the record the kind names and writes it back; false for a kind the
// request does not know (answered with nothing, as the server does).
template <class R>
void echo(Exchange& x) {
  R record;
  varnel::readRecord(record, x.in);
  varnel::writeRecord(record, x.out);
}

bool echoByKind(std::string_view kind, Exchange& x) {
  if (kind == kinds::kEmployee) echo<Employee>(x);
  else if (kind == kinds::kProduct) echo<Product>(x);
  else if (kind == kinds::kProductCategory) echo<ProductCategory>(x);
  else if (kind == kinds::kBranch) echo<Branch>(x);
  else if (kind == "BranchInfo") echo<BranchInfo>(x);
  else if (kind == kinds::kPO) echo<PO>(x);
  else if (kind == kinds::kSO) echo<SO>(x);
  else if (kind == kinds::kShift) echo<Shift>(x);
  else if (kind == kinds::kStock) echo<Stock>(x);
  else if (kind == kinds::kEmpMsg) echo<EmpMsg>(x);
  else return false;
  return true;
}

// The lines after a document, as the insert handler reads them.
template <class Line>
void echoLines(Exchange& x) {
  std::vector<Line> lines(static_cast<size_t>(x.in.getCount(varnel::kItemLineWireSize)));
  for (Line& line : lines) varnel::readRecord(line, x.in);
  for (const Line& line : lines) varnel::writeRecord(line, x.out);
}

dbDatabase* database = nullptr;

bool loginRequest(Exchange& x) {
  int32_t version = x.in.getInt();
  x.in.getInt();  // volume serial
  x.in.getText();
  x.in.getText();
  database->lock();
  x.out.putInt(version == protocol::kProtocolVersion ? protocol::kRefused : protocol::kWrongProtocolVersion);
  return true;
}

bool getRequest(Exchange& x) {
  std::string_view kind = x.in.getText();
  database->lock();
  int32_t oid = x.in.getInt();
  x.out.putInt(oid == 0 ? protocol::kRefused : protocol::kDone);
  echoByKind(kind, x);
  return true;
}

// A document with its item lines, or a product with its stock lines.
bool insertRequest(Exchange& x) {
  std::string_view kind = x.in.getText();
  database->lock();
  if (!echoByKind(kind, x)) return true;
  if (kind == kinds::kPO) {
    echoLines<PItem>(x);
  } else if (kind == kinds::kSO) {
    echoLines<SItem>(x);
  } else if (kind == kinds::kShift) {
    echoLines<ShItem>(x);
  } else if (kind == kinds::kProduct) {
    int32_t n = x.in.getCount(varnel::kBranchInfoWireSize);
    for (int32_t i = 0; i < n; ++i) echo<BranchInfo>(x);
  }
  return true;
}

// Reads over a record that already holds other values, as an update does.
bool updateRequest(Exchange& x) {
  std::string_view kind = x.in.getText();
  database->lock();
  x.in.getInt();  // object id
  if (kind == kinds::kEmployee) {
    Employee stored;
    stored.oid = 99;
    stored.messageDate.stamp = 1234;
    varnel::readRecord(stored, x.in);
    check(stored.oid == 99 && stored.messageDate.stamp == 1234);
    x.out.putInt(protocol::kDone);
  } else {
    echoByKind(kind, x);
  }
  return true;
}

bool silentRequest(Exchange& x) {
  x.in.getText();
  database->lock();
  return true;
}

// The server's table entry of a request served over bytes: the handler runs
// on an Exchange over the received payload, its reply goes to the send
// buffer, and the read position moves past what it read, also when it
// raises, so the exception log keeps those bytes.
template <bool (*handle)(Exchange&)>
bool overBytes(WWWconnection* c) {
  if (!c->receive()) return false;
  Exchange x(c->receivedPayload(), c->getPeer());
  struct GiveBack {
    WWWconnection* c;
    Exchange& x;
    ~GiveBack() { c->consumeReceived(std::min(x.in.position(), c->unreadPayload().size())); }
  } giveBack{c, x};
  bool keep = handle(x);
  c->append(x.out.data(), x.out.size());
  return keep;
}

bool logoutRequest(WWWconnection*) { return false; }

const std::array<RequestHandler, protocol::kRequestCodeCount> handlers = {
    RequestHandler(overBytes<silentRequest>), RequestHandler(overBytes<loginRequest>),
    RequestHandler(overBytes<silentRequest>), nullptr, nullptr,
    RequestHandler(overBytes<getRequest>),    RequestHandler(overBytes<insertRequest>),
    RequestHandler(overBytes<updateRequest>), RequestHandler(overBytes<silentRequest>),
    RequestHandler(overBytes<silentRequest>), RequestHandler(overBytes<silentRequest>),
    RequestHandler(logoutRequest),
};

TarvoServerApi* server = nullptr;
ReplyDrain* drain = nullptr;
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
  // The tables of the server's file, in its order, as far as the exception log.
  registerRecordTables();
  exceptionLogTable();
  database = new dbDatabase();
  check(database->open("VarnelNet", file.c_str()));
  check(dbLoadSchema(*database, true, true));
  // The file lives on, mapped, only while the process runs.
  unlink(file.c_str());
  rmdir(dir);
  server = new TarvoServerApi(database, int(handlers.size()), handlers.data());
  server->requestTimeout = 1;
  slot = new WWWconnection(1 << 20);
  drain = new ReplyDrain();
  slot->readLimitSeconds = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (size > 0) check(send(fds[1], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size));
  shutdown(fds[1], SHUT_WR);  // the client has said all it will say
  drain->drain(fds[1]);  // the client's end is the drain's from now on

  {
    win_socket sock(fds[0]);  // owns fds[0]
    slot->reset();
    slot->sock = &sock;
    check(server->serve(slot));
    check(slot->sock == nullptr);
    check(slot->recvPos <= slot->recvLength && slot->recvLength <= slot->recvCapacity);
  }

  // At most one failed request per session, and the database takes the next
  // transaction as if nothing had happened.
  uint32_t logged = exceptionRows();
  check(logged <= 1);
  if (logged > 0) dbDeleteAllRows(*database, exceptionLogTable());
  database->commit();
  return 0;
}
