// The server's start-up in process: first-run records and log lines, the
// backup defaults, a stored setting that keeps the listener stopped, the
// first-run password's bounds, a port that cannot be opened, and the company
// name beside the database.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine286/file_layout.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "protocol/login_layout.h"
#include "records/employee.h"
#include "running_server.h"
#include "server/operations/password_hash.h"
#include "server/operations/server_operations.h"
#include "server/operations/server_records.h"
#include "server/server_startup.h"
#include "support/held_port.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ServerStartOptions testOptions() {
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 20;
  return options;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { setPasswordIterations(1000); }
  void TearDown() override { setPasswordIterations(kDefaultPasswordIterations); }

  // Runs f under the lock of the started server's database, then commits.
  void inspect(ServerStartup& server, const std::function<void()>& f) {
    server.database().lock();
    f();
    server.database().commit();
  }

  TempDir dir;
  ServerLog log;
};

TEST_F(Startup, FirstRunCreatesTheAdministratorAndTheSettings) {
  ServerStartup server(testOptions(), log);
  ASSERT_EQ(server.start(), ServerStartup::Started);
  EXPECT_TRUE(server.serverRunning());
  EXPECT_NE(server.listeningPort(), 0);
  struct stat info {};
  EXPECT_EQ(stat("VarnelNet.tvo", &info), 0);
  inspect(server, [&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    ASSERT_EQ(employees.selectAll(), 1);
    Employee* admin = employees.get();
    EXPECT_STREQ(admin->id, "ADMIN");
    EXPECT_STREQ(admin->name, "Adminstrator");
    EXPECT_TRUE(isPasswordHash(admin->password));
    EXPECT_TRUE(verifyPassword(admin->password, "QUILT").matches);
    EXPECT_EQ(admin->permission, 0x1FFFF);
    EXPECT_EQ(admin->insertPermission, 0x1FFFF);
    EXPECT_EQ(admin->updatePermission, 0x1FFFF);
    EXPECT_EQ(admin->deletePermission, 0x1FFFF);
    EXPECT_EQ(admin->hdsn, 0);
    EXPECT_TRUE(admin->branch.isNull());
    EXPECT_FALSE(admin->messageDate.isValid());
    EXPECT_EQ(admin->oid, int32_t(employees.currentId()));

    tarvoCursor<ServerSetup> setup(dbCursorForUpdate);
    ASSERT_EQ(setup.selectAll(), 1);
    EXPECT_EQ(setup->port, 8001);
    EXPECT_TRUE(setup->autoStart);
    EXPECT_EQ(setup->maxCount, 25);
    EXPECT_EQ(setup->maxClient, 2);

    tarvoCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    EXPECT_EQ(backup->lastBackupDate, dbDateTime::today());
    EXPECT_FALSE(backup->everytime);
    EXPECT_TRUE(backup->everyday);
    EXPECT_EQ(backup->lastBackup, 0);
    EXPECT_EQ(backup->totalBackup, 7);
    EXPECT_EQ(backup->hour, 1);
  });
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], big5("最多支援 2 個客戶端同一時間連線."));
  EXPECT_EQ(lines[1], big5("你可以按 [伺服器設定] 鈕設定伺服器."));
  EXPECT_EQ(lines[2], big5("伺服器已開啟, 你可以用客戶端輸入以下網站址連接這個伺服器:"));
  EXPECT_EQ(lines[4].rfind(big5("客戶端系統可以在 "), 0), 0u);
  EXPECT_EQ(lines[4].substr(lines[4].size() - big5(" 下載. ").size()), big5(" 下載. "));
  EXPECT_EQ(server.operations().listPageSize.load(), 25);
}

// Only the list request evaluates conditions from outside, so only it runs
// under the evaluation budget: a report or a window job over a large file
// must never fail for taking longer than a filter may.
TEST_F(Startup, TheEvaluationBudgetIsTheListRequestsAlone) {
  ServerStartOptions options = testOptions();
  options.evaluationBudgetMs = 7;
  ServerStartup server(options, log);
  ASSERT_EQ(server.start(), ServerStartup::Started);
  EXPECT_EQ(server.database().getEvaluationBudget().count(), 0);
  EXPECT_EQ(server.operations().listEvaluationBudgetMs.load(), 7);
}

// A file whose header is sound but whose objects are not is refused at
// start-up with a text naming the file and what to do, and left as it was:
// it is not served, nor may anything be written into it.
TEST_F(Startup, ADatabaseWithDamagedObjectsIsRefusedAndLeftAsItWas) {
  oid_t adminOid = 0;
  oid_t setupOid = 0;
  {
    ServerStartup first(testOptions(), log);
    ASSERT_EQ(first.start(), ServerStartup::Started);
    inspect(first, [&] {
      tarvoCursor<Employee> employees;
      ASSERT_EQ(employees.selectAll(), 1);
      adminOid = employees.currentId();
      tarvoCursor<ServerSetup> setup;
      ASSERT_EQ(setup.selectAll(), 1);
      setupOid = setup.currentId();
    });
  }
  const std::string sound = readBytes("VarnelNet.tvo");
  auto entryOf = [](const std::string& file, oid_t oid) {
    dbHeader header{};
    std::memcpy(&header, file.data(), sizeof header);
    uint32_t entry = 0;
    std::memcpy(&entry, file.data() + header.root[header.committedRoot].indexOffset + oid * 4, 4);
    return entry;
  };
  auto setEntry = [](std::string& file, oid_t oid, uint32_t entry) {
    dbHeader header{};
    std::memcpy(&header, file.data(), sizeof header);
    for (const dbRoot& root : header.root) std::memcpy(file.data() + root.indexOffset + oid * 4, &entry, 4);
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"the administrator's row overwritten",
       [&](std::string& file) {
         const uint32_t at = entryOffset(entryOf(file, adminOid));
         for (uint32_t word = 0; word < 300; ++word) {
           const uint32_t value = 0x9E3779B9u * (word + 1);
           std::memcpy(file.data() + at + word * 4, &value, 4);
         }
       }},
      {"the metatable's row overwritten",
       [&](std::string& file) {
         const uint32_t at = entryOffset(entryOf(file, dbMetaTableId));
         for (uint32_t word = 0; word < 300; ++word) {
           const uint32_t value = 0x85EBCA6Bu * (word + 1);
           std::memcpy(file.data() + at + word * 4, &value, 4);
         }
       }},
      {"an index entry pointing outside the file",
       [&](std::string& file) { setEntry(file, adminOid, uint32_t(file.size()) + 4096); }},
      {"the settings' row in the administrator's place",
       [&](std::string& file) { setEntry(file, adminOid, entryOf(file, setupOid)); }},
  };
  const std::string refusal = big5(
      "資料庫開啟錯誤. VarnelNet.tvo 已損壞: 資料內容不一致. 請將它移到別處 (不要刪除) 後重新啟動伺服器, 再從備份修復.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = sound;
    c.damage(damaged);
    ASSERT_NE(damaged, sound);
    writeBytes("VarnelNet.tvo", damaged);
    ServerLog refusedLog;
    ServerStartup server(testOptions(), refusedLog);
    ServerStartup::Result result = ServerStartup::Started;
    EXPECT_NO_THROW(result = server.start());
    EXPECT_EQ(result, ServerStartup::OpenFailed);
    EXPECT_EQ(server.refusal(), refusal);
    EXPECT_EQ(refusedLog.lines(), std::vector<std::string>{refusal});
    EXPECT_FALSE(server.serverRunning());
    server.stop();
    EXPECT_TRUE(readBytes("VarnelNet.tvo") == damaged);
  }
  // The same file, sound, starts.
  writeBytes("VarnelNet.tvo", sound);
  ServerStartup server(testOptions(), log);
  EXPECT_EQ(server.start(), ServerStartup::Started);
}

TEST_F(Startup, AStoredSettingWithoutAutoStartKeepsTheListenerStopped) {
  {
    ServerStartup first(testOptions(), log);
    ASSERT_EQ(first.start(), ServerStartup::Started);
    inspect(first, [&] {
      tarvoCursor<ServerSetup> setup(dbCursorForUpdate);
      ASSERT_EQ(setup.selectAll(), 1);
      setup->autoStart = false;
      setup->maxCount = 10;
      setup.update();
    });
  }
  ServerLog second;
  ServerStartup server(testOptions(), second);
  ASSERT_EQ(server.start(), ServerStartup::Started);
  EXPECT_FALSE(server.serverRunning());
  EXPECT_EQ(server.operations().listPageSize.load(), 10);
  std::vector<std::string> lines = second.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], big5("你可以按 [伺服器設定] 鈕設定和開始伺服器."));
  EXPECT_TRUE(server.startServer());
  EXPECT_NE(server.listeningPort(), 0);
  EXPECT_TRUE(server.startServer());  // once only
}

// The log names the number of sessions the listener really serves: the
// command line's, when it gives one, over the stored setting.
TEST_F(Startup, TheLogNamesTheClientLimitInForce) {
  struct Case {
    const char* name;
    int option;
    const char* line;
  } cases[] = {
      {"first run, given on the command line", 8, "最多支援 8 個客戶端同一時間連線."},
      {"stored setting, given on the command line", 5, "最多支援 5 個客戶端同一時間連線."},
      {"stored setting alone", -1, "最多支援 2 個客戶端同一時間連線."},
  };
  for (const Case& c : cases) {
    ServerLog lines;
    ServerStartOptions options = testOptions();
    options.maxClient = c.option;
    ServerStartup server(options, lines);
    ASSERT_EQ(server.start(), ServerStartup::Started) << c.name;
    ASSERT_FALSE(lines.lines().empty()) << c.name;
    EXPECT_EQ(lines.lines()[0], big5(c.line)) << c.name;
  }
}

TEST_F(Startup, ADatabaseFolderEndingInDbKeepsThreeBackups) {
  ASSERT_EQ(mkdir("stockdb", 0755), 0);
  ASSERT_EQ(chdir("stockdb"), 0);
  ServerStartup server(testOptions(), log);
  ASSERT_EQ(server.start(), ServerStartup::Started);
  inspect(server, [&] {
    tarvoCursor<BackupRecord> backup(dbCursorForUpdate);
    ASSERT_EQ(backup.selectAll(), 1);
    EXPECT_EQ(backup->totalBackup, 3);
  });
  ASSERT_EQ(chdir(".."), 0);
}

// The login dialog turns a-z into A-Z as they are typed, so "Secret7" reaches
// the server as "SECRET7". The first-run password is stored that way: the
// text given logs in as typed. A Big5 character whose trail byte has the value
// of a lower-case letter (帳 is B1 62, "b") stays as it is.
TEST_F(Startup, TheFirstRunPasswordIsTheOneTheLoginDialogSends) {
  struct Case {
    std::string given;
    std::string sent;  // what the dialog sends when `given` is typed
  } cases[] = {
      {"Secret7", "SECRET7"},
      {"quilt", "QUILT"},
      {"帳號b", "帳號B"},
      // The longest a login carries.
      {std::string(protocol::kLoginPasswordBytes, 'q'), std::string(protocol::kLoginPasswordBytes, 'Q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.substr(0, 20));
    TempDir own;
    ServerStartOptions options = testOptions();
    options.adminPassword = c.given;
    ServerStartup server(options, log);
    ASSERT_EQ(server.start(), ServerStartup::Started);
    TestClient dialog(server.listeningPort());
    EXPECT_GT(dialog.login("ADMIN", big5(c.sent)), 0);
    TestClient asGiven(server.listeningPort());
    EXPECT_EQ(asGiven.login("ADMIN", big5(c.given)), -2);  // no dialog can send it
  }
}

// A first-run password longer than a login carries would leave nobody able
// to log in: the first run is refused and creates nothing.
TEST_F(Startup, AFirstRunPasswordLongerThanALoginCarriesIsRefused) {
  ServerStartOptions options = testOptions();
  options.adminPassword = std::string(600, 'p');
  options.adminPasswordSource = "VARNEL_ADMIN_PASSWORD";
  ServerStartup server(options, log);
  EXPECT_EQ(server.start(), ServerStartup::PasswordRefused);
  EXPECT_EQ(big5ToUtf8(server.refusal()),
            "首次執行的管理員密碼 (VARNEL_ADMIN_PASSWORD) 太長 (最多 128 個中文字或 256 個英數字): 登入視窗無法送出它.");
  EXPECT_FALSE(std::ifstream("VarnelNet.tvo").good());
}

// A port that cannot be opened is logged once, with its reason in the
// operator's language, and leaves the server stopped.
TEST_F(Startup, APortThatCannotBeOpenedIsLoggedWithItsReason) {
  HeldLoopbackPort held;
  ASSERT_NE(held.port(), 0);
  const int busyPort = held.port();

  struct Case {
    const char* name;
    std::string listenHost;
    int port;
    std::string reason;  // Big5
  } cases[] = {
      {"port in use", "127.0.0.1", busyPort, errorReasonText(EADDRINUSE)},
      {"unknown host", "no-such-host.invalid", 0, big5("找不到主機 no-such-host.invalid 的位址")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir own;
    ServerLog lines;
    ServerStartOptions options = testOptions();
    options.listenHost = c.listenHost;
    options.port = c.port;
    ServerStartup server(options, lines);
    ASSERT_EQ(server.start(), ServerStartup::Started);
    EXPECT_FALSE(server.serverRunning());
    const std::string expected = big5("伺服器無法開啟 Port ") + std::to_string(c.port) + ": " + c.reason;
    std::vector<std::string> logged = lines.lines();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), expected), 1)
        << big5ToUtf8(expected) << "\n" << (logged.empty() ? "" : logged.back());
  }
}

// The log names the addresses a client can connect to: the one the listener
// was given, or every address of the host when it listens on all of them.
TEST_F(Startup, TheLogNamesTheAddressesListenedOn) {
  const std::string everyAddress = ServerStartup::localIpAddresses();
  struct Case {
    const char* listenHost;
    std::string named;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"localhost", everyAddress.empty() ? "127.0.0.1" : everyAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listenHost);
    TempDir own;
    ServerLog lines;
    ServerStartOptions options = testOptions();
    options.listenHost = c.listenHost;
    ServerStartup server(options, lines);
    ASSERT_EQ(server.start(), ServerStartup::Started);
    ASSERT_EQ(lines.lines().size(), 5u);
    EXPECT_EQ(lines.lines()[3], c.named);
    EXPECT_EQ(lines.lines()[4], big5("客戶端系統可以在 ") + c.named.substr(0, c.named.find(' ')) + ":" +
                                    std::to_string(server.listeningPort()) + big5(" 下載. "));
  }
  // As for the listener, "localhost" in any case means every interface.
  EXPECT_EQ(ServerStartup::listeningAddresses("LOCALHOST"), cases[1].named);
}

TEST_F(Startup, CompanyNameComesFromTheFileBesideTheDatabase) {
  std::ofstream("company.txt", std::ios::binary) << "\xA5\xAB\xB3\xF5\r\nsecond line\n";
  ServerStartup server(testOptions(), log);
  ASSERT_EQ(server.start(), ServerStartup::Started);
  EXPECT_EQ(server.operations().companyName(), "\xA5\xAB\xB3\xF5");
}

}  // namespace
}  // namespace varnel::test
