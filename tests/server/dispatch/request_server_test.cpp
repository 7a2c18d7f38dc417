// The request server end to end over loopback: a real database in a fresh
// directory, a handler table of test handlers, and clients that speak the
// framing through their own connection objects.

#include "server/dispatch/request_server.h"

#include "engine286/cursor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "engine286/file_layout.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "loopback.h"
#include "protocol/protocol_error.h"
#include "server/dispatch/exception_log.h"
#include "platform/mapped_file.h"
#include "server/dispatch/listener.h"
#include "support/temp_dir.h"
#include "support/file_fault_seams.h"

namespace {

using varnel::test::TempDir;

// A record the test handlers store, so that commit and rollback show.
struct Note {
  int32_t value = 0;
  const char* text = "";
  static constexpr const char* dbTableName = "Note";
  static dbFieldDescriptor* describe() { return dbFieldList({DB_FIELD(Note, value), DB_FIELD(Note, text)}); }
};

dbTableDescriptor* noteTable() {
  static dbTableDescriptor table("Note", nullptr, sizeof(Note), &Note::describe);
  return &table;
}

constexpr int kEcho = 0;        // replies -1 and the kind text
constexpr int kLogin = 1;       // reads two texts, then fails
constexpr int kSilent = 2;      // writes nothing
constexpr int kStore = 5;       // stores a Note {value, kind} and replies -1
constexpr int kStoreThenFail = 6;  // stores a Note, then reads past the payload
constexpr int kUpdate = 7;      // reads the kind and three texts, then fails
constexpr int kFail = 8;        // fails before reading anything
constexpr int kStoreThenRefuse = 9;  // stores a Note, replies -2 and asks for a rollback
constexpr int kMalformed = 10;  // fails as a malformed payload does
constexpr int kLogout = 11;     // counts, stores a "logout" Note, ends the session

// What a client sees of the server's answer.
struct Outcome {
  std::string bytes;     // everything received
  bool closed = false;   // the server closed the connection
};

class RequestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    noteTable();
    exceptionLogTable();
    db = std::make_unique<dbDatabase>();
    ASSERT_TRUE(db->open("VarnelNet"));
    ASSERT_TRUE(dbLoadSchema(*db, true, true));
    handlers[kEcho] = [](WWWconnection* c) {
      dbCheck(c->receive());
      const char* kind = c->getString();
      c->putInt(-1);
      c->putString(kind);
      return true;
    };
    handlers[kLogin] = [](WWWconnection* c) {
      dbCheck(c->receive());
      c->getString();
      c->getString();
      throw dbException(0);
      return true;
    };
    handlers[kSilent] = [](WWWconnection*) { return true; };
    handlers[kStore] = [this](WWWconnection* c) {
      dbCheck(c->receive());
      int32_t value = c->getInt();
      storeNote(value, c->getString());
      c->putInt(-1);
      return true;
    };
    handlers[kStoreThenFail] = [this](WWWconnection* c) {
      dbCheck(c->receive());
      const char* kind = c->getString();
      storeNote(c->getInt(), kind);
      c->getInt();  // past the end of the payload
      return true;
    };
    handlers[kUpdate] = [](WWWconnection* c) {
      dbCheck(c->receive());
      c->getString();
      c->getString();
      c->getString();
      c->getString();
      throw dbException(0);
      return true;
    };
    handlers[kFail] = [](WWWconnection*) -> bool { throw dbException(0); };
    handlers[kStoreThenRefuse] = [this](WWWconnection* c) {
      dbCheck(c->receive());
      storeNote(9, c->getString());
      c->putInt(-2);
      return HandlerResult(true, RequestOutcome::kRollback);
    };
    handlers[kMalformed] = [](WWWconnection*) -> bool { throw varnel::ProtocolError("a text without its NUL"); };
    handlers[kLogout] = [this](WWWconnection*) {
      logouts++;
      storeNote(-11, "logout");
      return false;
    };
  }

  void TearDown() override {
    listener.reset();
    api.reset();
    // Unbound first: closing forgets the database's list of bound tables.
    dbUnbindTables(*db);
    db->close();
  }

  void storeNote(int32_t value, const char* text) {
    db->lock();
    Note note;
    note.value = value;
    note.text = text;
    dbInsertWithCursors(noteTable(), &note);
  }

  // configure, when given, sets the server's options before it listens.
  void startServer(int maxClient, int requestTimeout = 30,
                   const std::function<void(TarvoServerApi&)>& configure = nullptr) {
    listener.reset();  // it borrows the server
    api = std::make_unique<TarvoServerApi>(db.get(), int(handlers.size()), handlers.data());
    // These handlers log no one in: every failure here is one before login,
    // and each must have its row.
    api->preLoginFailureRowSeconds = 0;
    if (configure) configure(*api);
    listener = std::make_unique<TarvoListener>(*api, *db);
    TarvoListener::Settings settings;
    settings.address = "127.0.0.1:0";
    settings.maxClient = maxClient;
    settings.requestTimeout = requestTimeout;
    ASSERT_TRUE(listener->start(settings));
    port = api->listeningPort();
    ASSERT_NE(port, 0);
  }

  // Serves one connection in the slot, as a worker does, without a listener.
  std::thread serveOnAThreadOfItsOwn(WWWconnection& slot, std::unique_ptr<socket_t> sock) {
    api->adopt(&slot, std::move(sock));
    return std::thread([this, &slot] {
      db->attach();
      api->serve(&slot);
      db->detach();
    });
  }

  std::unique_ptr<socket_t> connectClient() {
    auto s = socket_t::connect(varnel::test::loopbackAddress(port).c_str(), socket_t::sock_global_domain, 1, 0);
    EXPECT_TRUE(s->is_ok()) << s->get_error_text();
    return s;
  }

  // Sends [code][length][payload] (no length for an empty payload) in one
  // write, so that a server closing after the code cannot break the send.
  static void send(socket_t& s, int32_t code, const std::string& payload = "") {
    WWWconnection c;
    c.putInt(code);
    if (!payload.empty()) {
      c.putInt(int32_t(payload.size()));
      c.putBytes(payload.data(), payload.size());
    }
    ASSERT_TRUE(s.write(c.sendBuf.get(), c.sendUsed));
  }

  // Reads until the server closes the connection or `seconds` pass.
  static Outcome await(socket_t& s, int seconds = 10) {
    Outcome out;
    char buf[4096];
    for (;;) {
      int n = s.read(buf, 1, sizeof buf, seconds);
      if (n < 0) {
        out.closed = true;
        break;
      }
      if (n == 0) break;
      out.bytes.append(buf, size_t(n));
    }
    return out;
  }

  // Reads one framed reply: its status and the text that follows it, if any.
  static std::pair<int32_t, std::string> reply(socket_t& s) {
    WWWconnection c;
    c.sock = &s;
    c.readLimitSeconds = 10;
    if (!c.receive()) return {0, "no reply"};
    int32_t status = c.getInt();
    std::string text = c.recvPos < c.recvLength ? c.getString() : "";
    return {status, text};
  }

  // No bytes arrive within the time (the server holds the client back).
  static bool nothingArrives(socket_t& s, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    pollfd p{s.get_handle(), POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  static std::string payload(const char* kind, std::initializer_list<int32_t> ints = {}) {
    std::string bytes(kind);
    bytes.push_back('\0');
    for (int32_t v : ints) {
      for (int k = 0; k < 4; ++k) bytes.push_back(char(uint32_t(v) >> (8 * k)));
    }
    return bytes;
  }

  std::vector<Note> notes() { return rows<Note>(noteTable()); }
  std::vector<TarvoException> exceptions() { return rows<TarvoException>(exceptionLogTable()); }

  // Fetches every row of the table; texts and arrays are copied into owned
  // storage, since they point into the file only until the commit.
  template <class T>
  std::vector<T> rows(dbTableDescriptor* table) {
    std::vector<T> out;
    // Read through a cursor, which checks that every row is known as a row
    // of its table, as a handler reading the log would.
    dbCursor<T> cursor(table, dbCursorViewOnly);
    if (cursor.selectAll() > 0) {
      do {
        out.push_back(*cursor.get());
      } while (cursor.next() != nullptr);
    }
    for (T& r : out) keep(r);
    db->commit();
    return out;
  }
  void keep(Note& n) { n.text = texts.emplace_back(n.text).c_str(); }
  void keep(TarvoException& e) {
    e.errMsg = texts.emplace_back(e.errMsg).c_str();
    e.errBuf = dbArray<int8_t>(e.errBuf.data(), e.errBuf.length());
  }

  TempDir dir;
  std::unique_ptr<dbDatabase> db;
  std::array<RequestHandler, 12> handlers;  // 3 and 4 have none
  std::unique_ptr<TarvoServerApi> api;
  std::unique_ptr<TarvoListener> listener;
  std::atomic<int> logouts{0};
  int port = 0;
  std::deque<std::string> texts;  // stable copies of fetched texts
};

TEST_F(RequestServer, RepliesAfterCommittingAndServesManyRequestsPerSession) {
  startServer(2);
  auto client = connectClient();
  send(*client, kEcho, payload("Product"));
  EXPECT_EQ(reply(*client), std::make_pair(-1, std::string("Product")));
  send(*client, kStore, std::string("\x07\0\0\0", 4) + payload("B_SO"));
  EXPECT_EQ(reply(*client).first, -1);
  send(*client, kEcho, payload("\xb3\x5c"));
  EXPECT_EQ(reply(*client).second, "\xb3\x5c");
  // The note is committed before the reply is sent.
  std::vector<Note> stored = notes();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].value, 7);
  EXPECT_STREQ(stored[0].text, "B_SO");
  // Logout: the handler ends the session, nothing is sent back, and the
  // session-end handler runs once more afterwards.
  send(*client, kLogout);
  Outcome out = await(*client);
  EXPECT_TRUE(out.closed);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(logouts, 2);
  EXPECT_TRUE(exceptions().empty());
}

// A handler that refuses after changing something asks the loop to roll the
// request back: its reply is still sent and the session goes on.
TEST_F(RequestServer, AHandlerAsksForARollbackAndTheReplyStillGoesOut) {
  startServer(2);
  auto client = connectClient();
  send(*client, kStoreThenRefuse, payload("undone"));
  EXPECT_EQ(reply(*client).first, -2);
  EXPECT_TRUE(notes().empty());
  send(*client, kStore, std::string("\x03\0\0\0", 4) + payload("kept"));
  EXPECT_EQ(reply(*client).first, -1);
  std::vector<Note> stored = notes();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_STREQ(stored[0].text, "kept");
  EXPECT_TRUE(exceptions().empty());
}

// Codes outside the table and codes without a handler end the session with no
// reply; the session-end handler runs and its work is rolled back.
TEST_F(RequestServer, UnknownCodesCloseWithoutReplyAndRollBack) {
  startServer(2);
  for (int32_t code : {12, -1, 3, 4, 1000000}) {
    SCOPED_TRACE(code);
    auto client = connectClient();
    send(*client, kEcho, payload("X"));
    ASSERT_EQ(reply(*client).first, -1);
    int before = logouts;
    send(*client, code, payload("Product"));
    Outcome out = await(*client);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(out.bytes, "");
    EXPECT_EQ(logouts, before + 1);
  }
  EXPECT_TRUE(notes().empty());  // every "logout" note was rolled back
  EXPECT_TRUE(exceptions().empty());
}

TEST_F(RequestServer, AHandlerThatWritesNothingSendsNoBytes) {
  startServer(2);
  auto client = connectClient();
  send(*client, kSilent);
  send(*client, kSilent);
  EXPECT_TRUE(nothingArrives(*client, 200));
  // The client says no more: the code read fails, the session-end handler
  // runs and its work is committed.
  ::shutdown(client->get_handle(), SHUT_WR);
  Outcome out = await(*client);
  EXPECT_TRUE(out.closed);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(RequestServer, AFailingHandlerLeavesTheDatabaseAsBeforeAndIsLogged) {
  startServer(2);
  auto bystander = connectClient();
  send(*bystander, kEcho, payload("before"));
  ASSERT_EQ(reply(*bystander).second, "before");
  auto client = connectClient();
  send(*client, kStore, std::string("\x01\0\0\0", 4) + payload("kept"));
  ASSERT_EQ(reply(*client).first, -1);
  const std::string request = payload("Product", {5});
  send(*client, kStoreThenFail, request);
  Outcome out = await(*client);
  EXPECT_TRUE(out.closed);
  EXPECT_EQ(out.bytes, "");

  std::vector<Note> stored = notes();
  ASSERT_EQ(stored.size(), 1u);  // neither the failed insert nor the logout note
  EXPECT_STREQ(stored[0].text, "kept");
  std::vector<TarvoException> logged = exceptions();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].command, kStoreThenFail);
  EXPECT_STREQ(logged[0].errMsg, "Product");
  ASSERT_EQ(size_t(logged[0].errBuf.length()), request.size());
  EXPECT_EQ(std::memcmp(logged[0].errBuf.data(), request.data(), request.size()), 0);
  EXPECT_TRUE(logged[0].transDate.isValid());
  EXPECT_EQ(logouts, 1);
  // The other session and the listener go on.
  send(*bystander, kEcho, payload("after"));
  EXPECT_EQ(reply(*bystander).second, "after");
  auto newcomer = connectClient();
  send(*newcomer, kEcho, payload("new"));
  EXPECT_EQ(reply(*newcomer).second, "new");
}

// The log never keeps a password: not from a login, not from an Employee
// record, and a request without payload shows nothing of an earlier one.
TEST_F(RequestServer, TheExceptionLogKeepsNoSecrets) {
  startServer(2);
  {
    auto client = connectClient();
    send(*client, kLogin, std::string("\x03\0\0\0\x09\0\0\0", 8) + payload("ADMIN") + payload("QUILT"));
    EXPECT_TRUE(await(*client).closed);
  }
  {
    auto client = connectClient();
    send(*client, kUpdate, payload("Employee") + payload("E01") + payload("Name") + payload("SECRET"));
    EXPECT_TRUE(await(*client).closed);
  }
  {
    auto client = connectClient();
    send(*client, kEcho, payload("Product"));
    ASSERT_EQ(reply(*client).first, -1);
    send(*client, kFail);  // no payload of its own
    EXPECT_TRUE(await(*client).closed);
  }
  std::vector<TarvoException> logged = exceptions();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].command, kLogin);
  EXPECT_EQ(logged[0].errBuf.length(), 0);
  EXPECT_EQ(logged[1].command, kUpdate);
  EXPECT_STREQ(logged[1].errMsg, "Employee");
  EXPECT_EQ(logged[1].errBuf.length(), 0);
  EXPECT_EQ(logged[2].command, kFail);
  EXPECT_STREQ(logged[2].errMsg, "");
  EXPECT_EQ(logged[2].errBuf.length(), 0);
}

TEST_F(RequestServer, AnIdleClientIsDroppedAfterTheLimitAndLoggedOut) {
  startServer(2, 1);
  auto client = connectClient();
  Outcome out = await(*client, 20);
  EXPECT_TRUE(out.closed);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(logouts, 1);
  // The session-end handler's work after a failed code read is committed.
  ASSERT_EQ(notes().size(), 1u);
}

TEST_F(RequestServer, WithTwoSlotsAThirdClientWaitsForASessionToEnd) {
  startServer(2);
  auto first = connectClient();
  auto second = connectClient();
  for (auto* s : {first.get(), second.get()}) {
    send(*s, kEcho, payload("in"));
    ASSERT_EQ(reply(*s).first, -1);
  }
  auto third = connectClient();  // connects into the listen queue
  send(*third, kEcho, payload("third"));
  EXPECT_TRUE(nothingArrives(*third, 300));
  send(*first, kLogout);
  EXPECT_TRUE(await(*first).closed);
  EXPECT_EQ(reply(*third), std::make_pair(-1, std::string("third")));
  send(*second, kEcho, payload("still"));
  EXPECT_EQ(reply(*second).second, "still");
}

TEST_F(RequestServer, OneSlotServesSessionsOneAfterAnother) {
  startServer(1);
  auto first = connectClient();
  send(*first, kEcho, payload("a"));
  ASSERT_EQ(reply(*first).first, -1);
  auto second = connectClient();
  send(*second, kEcho, payload("b"));
  EXPECT_TRUE(nothingArrives(*second, 300));
  first->shutdown();
  EXPECT_EQ(reply(*second).second, "b");
}

TEST_F(RequestServer, StoppingEndsIdleWorkersAndActiveSessions) {
  startServer(3);
  auto client = connectClient();
  send(*client, kEcho, payload("x"));
  ASSERT_EQ(reply(*client).first, -1);
  auto queuedClient = connectClient();
  listener->stop();
  EXPECT_FALSE(listener->isRunning());
  EXPECT_TRUE(await(*client).closed);
  EXPECT_TRUE(await(*queuedClient).closed);
  // The active session ended through its session-end handler; the queued
  // client may or may not have reached a worker before the stop.
  int ended = logouts;
  EXPECT_GE(ended, 1);
  EXPECT_LE(ended, 2);
  // Nothing is left inside the engine: this thread takes the lock at once and
  // finds the session-end work committed.
  EXPECT_EQ(notes().size(), size_t(ended));
  // A new listener starts on the same objects.
  startServer(1);
  auto again = connectClient();
  send(*again, kEcho, payload("again"));
  EXPECT_EQ(reply(*again).second, "again");
}

TEST_F(RequestServer, StoppingAnIdlePoolAndAFailedOpen) {
  startServer(2);
  listener->stop();
  listener->stop();  // twice is harmless
  TarvoListener::Settings settings;
  settings.address = "no-such-host.invalid:1";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(listener->start(settings));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("接受連線的 socket 無法開啟: 位址不正確或找不到.\n"),
            std::string::npos);
}

// A slot that carried a large request and reply gives the space back when
// the session ends: the next session starts with modest buffers.
TEST_F(RequestServer, ASessionsLargeBuffersAreGivenBackWhenItEnds) {
  size_t grownReceive = 0, grownSend = 0;
  // Once the echo handler has received and replied, the connection holds both.
  handlers[kEcho] = [&, echo = handlers[kEcho]](WWWconnection* c) {
    HandlerResult result = echo(c);
    grownReceive = c->recvCapacity;
    grownSend = c->sendCapacity;
    return result;
  };
  api = std::make_unique<TarvoServerApi>(db.get(), int(handlers.size()), handlers.data());
  varnel::test::LoopbackPair pair = varnel::test::makeLoopbackPair();
  WWWconnection slot;
  std::thread worker = serveOnAThreadOfItsOwn(slot, std::move(pair.server));
  WWWconnection client;
  client.sock = pair.client.get();
  client.readLimitSeconds = 20;
  const std::string large(3 << 20, 'x');
  client.putString(large.c_str());
  ASSERT_TRUE(client.sendRequest(kEcho));
  ASSERT_TRUE(client.receive());
  EXPECT_EQ(client.getInt(), -1);
  EXPECT_EQ(client.getString(), large);
  ::shutdown(pair.client->get_handle(), SHUT_WR);  // the session ends
  worker.join();
  EXPECT_GT(grownReceive, large.size());
  EXPECT_GT(grownSend, large.size());
  EXPECT_EQ(slot.sock, nullptr);
  EXPECT_LE(slot.recvCapacity, WWWconnection::kKeptBufferSize);
  EXPECT_LE(slot.sendCapacity, WWWconnection::kKeptBufferSize);
}

// A login whose batch is dropped for want of room is answered with the
// refusal, and its client has not logged in: the session it opened ends at
// once, before the refusal goes out.
TEST_F(RequestServer, ALoginOfABatchDroppedForWantOfRoomLeavesNoSessionOpen) {
  static int employee = 7;
  std::atomic<int> sessionsEnded{0};
  handlers[kLogin] = [this](WWWconnection* c) {
    dbCheck(c->receive());
    storeNote(1, c->getString());  // a change, so that the request has a batch to wait for
    c->session = &employee;
    c->putInt(-1);
    return true;
  };
  handlers[kLogout] = [&](WWWconnection* c) {
    if (c->session != nullptr) sessionsEnded++;
    c->session = nullptr;
    return false;
  };
  static std::atomic<int> commitsToFail{1};
  dbDatabase::crashPointHook = +[](const char* point) {
    if (std::strcmp(point, "commit.reserved") == 0 && commitsToFail.exchange(0) == 1) {
      throw dbOutOfSpace(dbDatabase::FileError, "Failed to extend file", ENOSPC);
    }
  };
  api = std::make_unique<TarvoServerApi>(db.get(), int(handlers.size()), handlers.data());
  WWWconnection refusal;
  refusal.putInt(-2);
  refusal.putString("no room");
  api->noSpaceReply.assign(refusal.sendBuf.get(), refusal.sendUsed);
  varnel::test::LoopbackPair pair = varnel::test::makeLoopbackPair();
  WWWconnection slot;
  std::thread worker = serveOnAThreadOfItsOwn(slot, std::move(pair.server));
  send(*pair.client, kLogin, payload("ADMIN"));
  auto [status, text] = reply(*pair.client);
  dbDatabase::crashPointHook = nullptr;
  EXPECT_EQ(status, -2);
  EXPECT_EQ(text, "no room");
  EXPECT_EQ(sessionsEnded.load(), 1) << "the refused login's session is still open";
  ::shutdown(pair.client->get_handle(), SHUT_WR);
  worker.join();
  EXPECT_EQ(sessionsEnded.load(), 1);
  EXPECT_TRUE(notes().empty()) << "the dropped login's change was stored";
}

// A batch whose flush to disk failed is answered with notWrittenReply and
// its session goes on; the pool then stops as asked, each worker ending
// although the file can no longer be written, and the file reopens with
// what was acknowledged before.
TEST_F(RequestServer, ABatchWhoseFlushFailedIsAnsweredAndThePoolStillStops) {
  varnel::MappedFile::dataSyncHook = &varnel::test::failingDataSync;
  startServer(2, 30, [](TarvoServerApi& server) {
    WWWconnection refusal;
    refusal.putInt(-2);
    refusal.putString("not written");
    server.notWrittenReply.assign(refusal.sendBuf.get(), refusal.sendUsed);
  });
  auto store = [](int32_t value, const char* text) {
    std::string bytes;
    for (int k = 0; k < 4; ++k) bytes.push_back(char(uint32_t(value) >> (8 * k)));
    return bytes + text + std::string(1, '\0');
  };
  auto client = connectClient();
  send(*client, kStore, store(1, "acknowledged"));
  EXPECT_EQ(reply(*client), std::make_pair(-1, std::string()));
  varnel::test::syncsToFail = 1;
  send(*client, kStore, store(2, "met the fault"));
  EXPECT_EQ(reply(*client), std::make_pair(-2, std::string("not written")));
  send(*client, kEcho, payload("still served"));
  EXPECT_EQ(reply(*client), std::make_pair(-1, std::string("still served")));

  listener.reset();
  varnel::MappedFile::dataSyncHook = nullptr;
  api.reset();
  dbUnbindTables(*db);
  db->close();
  db = std::make_unique<dbDatabase>();
  ASSERT_TRUE(db->open("VarnelNet"));
  ASSERT_TRUE(dbLoadSchema(*db, true, true));
  std::vector<Note> stored = notes();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].value, 1);
}

// Malformed requests from one address that never logged in: within the
// row limit, only the first has its row, and only the first its line on the
// standard error stream.
TEST_F(RequestServer, MalformedRequestsBeforeLoginWriteOneLineAsTheyWriteOneRow) {
  startServer(2);
  api->preLoginFailureRowSeconds = 60;
  const std::string errorFile = dir.file("stderr");
  std::fflush(stderr);
  int savedStderr = ::dup(2);
  int captured = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(captured, 0);
  ::dup2(captured, 2);
  ::close(captured);
  for (int i = 0; i < 5; i++) {
    auto client = connectClient();
    send(*client, kMalformed, payload("Product"));
    EXPECT_TRUE(await(*client).closed) << i;
  }
  // The last failure may still be recording when its peer sees the close.
  for (int wait = 0; wait < 100 && exceptions().size() < 1; wait++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  std::ifstream written(errorFile);
  int lines = 0;
  for (std::string line; std::getline(written, line);) lines += line.find("內容格式不正確") != std::string::npos;
  EXPECT_EQ(exceptions().size(), 1u);
  EXPECT_EQ(lines, 1);
}

}  // namespace
