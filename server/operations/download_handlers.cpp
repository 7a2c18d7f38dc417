// The two downloads for a program outside this system: the client program
// (request 0) and the newest daily backup (request 2). Both go straight to
// the socket, not into a reply: [i size][t name][size bytes], or [i 0] alone.
// The backup goes in raw writes of 8,192 bytes; the client program, kept
// compressed in memory, is queued whole (WWWconnection::queueRaw).

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "channel/connection.h"
#include "channel/little_endian.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/stream.h"
#include "server/operations/backup_location.h"
#include "server/operations/handlers.h"
#include "server/operations/login_session.h"
#include "server/operations/rights.h"
#include "server/operations/server_operations.h"
#include "server/operations/server_records.h"

namespace varnel {

namespace {

constexpr size_t kRawPiece = 8192;

void sendRawInt(WWWconnection* c, int32_t value) {
  unsigned char field[4];
  storeInt32LE(field, value);
  c->sendRaw(field, sizeof field);
}

}  // namespace

bool clientProgramRequest(ServerOperations& ops, WWWconnection* c) {
  ClientProgramCache::Program program = ops.clientProgram().load(ops.database().rootPath());
  // No program to hand out: a failure like any other, recorded in the
  // exception log by the dispatch loop, and the session ends.
  if (!program.found) throw std::runtime_error("the client program file cannot be read");
  if (program.compressed->empty()) {
    sendRawInt(c, 0);
    return true;
  }
  // The compressed bytes are shared with the cache, not copied: they go out
  // once the request is done, from whoever then holds the connection.
  const char* name = ClientProgramCache::kWireName;
  const size_t nameSize = std::strlen(name) + 1;
  auto head = std::make_shared<std::vector<char>>(4 + nameSize);
  storeInt32LE(head->data(), int32_t(program.compressed->size()));
  std::memcpy(head->data() + 4, name, nameSize);
  c->queueRaw(std::move(head));
  c->queueRaw(program.compressed);
  return true;
}

bool backupFileRequest(ServerOperations& ops, WWWconnection* c) {
  tarvoDatabase& db = ops.database();
  try {
    db.lock();
  } catch (const dbFileUnwritable&) {
    // The file took a fault that only a restart mends, and the session
    // cannot be checked: no archive now, as when there is none.
    sendRawInt(c, 0);
    return true;
  }
  LoginSession& session = *loginSessionOf(c);
  if (!ops.sessionHolds(session, c->getPeer())) {
    db.commit();
    return false;
  }
  std::string archive;
  if (readRights(session.employeeOid).mayDownloadBackup()) {
    tarvoCursor<BackupRecord> settings(dbCursorForUpdate);
    if (settings.selectAll() > 0) {
      archive = newestDailyArchive(*settings.get(), db.dbName(), db.rootPath(), ops.newestBackupFolder());
    }
  }
  // No file is touched while the lock is held.
  db.commit();
  if (archive.empty()) {
    sendRawInt(c, 0);
    return true;
  }
  std::unique_ptr<TFileStream> file;
  uint64_t size = 0;
  try {
    file = std::make_unique<TFileStream>(archive, TFileStream::OpenRead);
    size = file->Size();
  } catch (const StreamError&) {
    file.reset();
  }
  if (!file || size > uint64_t(INT32_MAX)) {
    sendRawInt(c, 0);
    return true;
  }
  sendRawInt(c, int32_t(size));
  c->sendText(archive.substr(archive.rfind('/') + 1).c_str());
  char piece[kRawPiece];
  uint64_t left = size;
  while (left > 0) {
    size_t n = 0;
    try {
      n = file->Read(piece, size_t(std::min<uint64_t>(left, kRawPiece)));
    } catch (const StreamError&) {
    }
    // The size is already sent: a file that fails or is cut short ends the
    // session.
    if (n == 0) return false;
    c->sendRaw(piece, n);
    left -= n;
  }
  return true;
}

}  // namespace varnel
