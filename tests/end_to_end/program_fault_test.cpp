// The headless VarnelServer program meeting a fault of its database file: a
// flush to disk that fails (the disk's fdatasync, failed on cue by a
// preloaded library) and a file found empty. The program answers, logs in
// Traditional Chinese, stops cleanly on a signal, and keeps every request it
// acknowledged.

#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "connection_records.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "records/product.h"
#include "running_server.h"
#include "server/operations/server_records.h"
#include "server/operations/unwritable_file.h"
#include "support/child_program.h"
#include "support/failing_flush.h"
#include "support/operator_lines.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

// The first int32 of a reply and the text a refusal carries; -1000 when no
// reply came.
struct Answer {
  int32_t first = -1000;
  std::string text;
};

Answer readAnswer(TestClient& client, bool replied) {
  Answer answer;
  if (!replied) return answer;
  answer.first = client.c.getInt();
  if (answer.first == -2 && client.c.recvPos < client.c.recvLength) answer.text = client.c.getString();
  return answer;
}

Answer logIn(TestClient& client, const char* id, const char* password) {
  client.c.reset();
  client.c.putInt(3);  // the protocol version
  client.c.putInt(0);  // any PC
  client.c.putString(id);
  client.c.putString(password);
  return readAnswer(client, client.call(1));
}

Answer addCategory(TestClient& client, const char* name) {
  client.c.reset();
  client.c.putString("ProductCategory");
  ProductCategory category;
  category.id = category.name = name;
  putRecord(client.c, category);
  return readAnswer(client, client.call(6));
}

std::vector<std::string> storedCategories() {
  registerServerTables();
  tarvoDatabase db;
  std::vector<std::string> names;
  if (!db.open("VarnelNet")) return names;
  {
    dbCursor<ProductCategory> categories;
    if (categories.selectAll() > 0) {
      do {
        names.push_back(categories->name);
      } while (categories.next() != nullptr);
    }
  }
  db.commit();
  db.close();
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// After a flush failed, every request is answered -2 with a text and its
// session kept, a new login is answered rather than reset, and SIGTERM ends
// the program with 0. The file then opens with everything acknowledged
// before the fault, and nothing refused after it.
TEST(VarnelServerProgramFault, AFailedFlushIsAnsweredAndASignalStillStopsTheProgram) {
  TempDir dir;
  const std::string cue = dir.file("fail-next-flush");
  ChildProgram server(VARNEL_SERVER_BINARY, {"--port=0", "--listen=127.0.0.1", "--admin-password=pw1"},
                      dir.file("server.err"), "", environmentFailingFlushOn(cue));
  const int port = server.port();
  ASSERT_NE(port, 0) << server.errors();
  TestClient admin(port);
  ASSERT_GT(admin.login("ADMIN", "PW1"), 0);
  ASSERT_GT(addCategory(admin, "KEPT").first, 0);

  std::ofstream(cue).put('1');
  Answer failed = addCategory(admin, "FAILED");
  EXPECT_EQ(failed.first, -2) << "the request whose batch met the fault";
  EXPECT_EQ(failed.text, big5(kMaybeNotStoredText));
  Answer refused = addCategory(admin, "REFUSED");
  EXPECT_EQ(refused.first, -2) << "a later request, on the same session";
  EXPECT_EQ(refused.text, big5(kFileUnwritableText));
  TestClient late(port);
  Answer login = logIn(late, "ADMIN", "PW1");
  EXPECT_EQ(login.first, -2) << "a login is answered, not reset";
  EXPECT_EQ(login.text, big5(kFileUnwritableText));

  kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.wait(), 0) << server.errors();
  const std::string log = server.errors();
  EXPECT_NE(log.find("資料庫檔案無法寫入磁碟: 輸出入錯誤 (磁碟或檔案系統故障). 伺服器不再儲存資料, 請重新啟動伺服器."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("資料庫檔案無法寫入, 伺服器已停止."), std::string::npos) << log;
  EXPECT_EQ(log.find("Success"), std::string::npos) << log;
  EXPECT_EQ(log.find("terminate"), std::string::npos) << log;
  EXPECT_EQ(joined(englishLines(log)), "") << "the engine's own texts, as the operator reads them";

  std::vector<std::string> stored = storedCategories();
  EXPECT_TRUE(contains(stored, "KEPT")) << "acknowledged before the fault";
  EXPECT_FALSE(contains(stored, "REFUSED"));
}

// A database file emptied to 0 bytes is refused as a damaged one is, never
// taken for a first run: the program ends with 1, the refusal names the file
// and the cause, and the file is left as it was.
TEST(VarnelServerProgramFault, AnEmptyDatabaseFileIsRefusedNotLaidOutAgain) {
  TempDir dir;
  std::ofstream("VarnelNet.tvo").close();
  ChildProgram server(VARNEL_SERVER_BINARY, {"--port=0", "--listen=127.0.0.1"}, dir.file("server.err"));
  EXPECT_EQ(server.wait(), 1);
  const std::string log = server.errors();
  EXPECT_NE(log.find("資料庫開啟錯誤. VarnelNet.tvo 是空檔案 (0 位元組), 裡面的資料已經不見了."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("伺服器已開啟"), std::string::npos) << log;
  EXPECT_EQ(joined(englishLines(log)), "");
  std::ifstream file("VarnelNet.tvo", std::ios::binary | std::ios::ate);
  EXPECT_EQ(file.tellg(), 0);
}

// A database file stored and closed by the server's own code, in the working
// directory; its size.
long long storedDatabaseFile() {
  registerServerTables();
  tarvoDatabase db;
  if (!db.open("VarnelNet")) return -1;
  db.close();
  return static_cast<long long>(std::filesystem::file_size("VarnelNet.tvo"));
}

// Every way the database file can fail to open is told to the operator in
// Traditional Chinese, naming the file and the cause, and the engine's own
// English text is not written beside it: the program ends with 1, and the
// file is left as it was.
TEST(VarnelServerProgramFault, EveryOpenFailureIsToldInTheOperatorsLanguage) {
  struct Case {
    const char* name;
    std::function<void()> makeFile;
    std::string said;  // after "資料庫開啟錯誤. "
  } cases[] = {
      {"cut short",
       [] {
         long long size = storedDatabaseFile();
         ASSERT_GT(size, 8192);
         ASSERT_EQ(truncate("VarnelNet.tvo", size - 8192), 0);
       },
       "VarnelNet.tvo 已損壞: 檔案長度與檔頭記錄的不符, 可能被截斷了."},
      {"header of another file",
       [] { std::ofstream("VarnelNet.tvo", std::ios::binary) << std::string(8192, '\xFF'); },
       "VarnelNet.tvo 已損壞: 檔頭的內容不正確."},
      {"larger than a database file can be",
       [] {
         std::ofstream("VarnelNet.tvo").close();
         ASSERT_EQ(truncate("VarnelNet.tvo", 3LL << 30), 0);  // sparse: takes no room
       },
       "VarnelNet.tvo 已損壞, 或不是這個伺服器的資料庫檔案."},
      {"a folder in its place",
       [] { std::filesystem::create_directory("VarnelNet.tvo"); },
       "無法建立或開啟 VarnelNet.tvo: 這是資料夾, 不是檔案."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(c.makeFile());
    const auto sizeBefore = std::filesystem::is_directory("VarnelNet.tvo")
                                ? 0
                                : std::filesystem::file_size("VarnelNet.tvo");
    ChildProgram server(VARNEL_SERVER_BINARY, {"--port=0", "--listen=127.0.0.1"}, dir.file("server.err"));
    EXPECT_EQ(server.wait(), 1);
    const std::string log = server.errors();
    EXPECT_NE(log.find("資料庫開啟錯誤. " + c.said), std::string::npos) << log;
    EXPECT_EQ(joined(englishLines(log)), "");
    if (!std::filesystem::is_directory("VarnelNet.tvo")) {
      EXPECT_EQ(std::filesystem::file_size("VarnelNet.tvo"), sizeBefore);
    }
  }
}

// A first run whose new file cannot be written to the disk is refused in the
// operator's words, naming the file and the cause.
TEST(VarnelServerProgramFault, ANewFileThatCannotBeWrittenIsRefusedWithTheCause) {
  TempDir dir;
  const std::string cue = dir.file("fail-next-flush");
  std::ofstream(cue).put('1');
  ChildProgram server(VARNEL_SERVER_BINARY, {"--port=0", "--listen=127.0.0.1"}, dir.file("server.err"), "",
                      environmentFailingFlushOn(cue));
  EXPECT_EQ(server.wait(), 1);
  const std::string log = server.errors();
  EXPECT_NE(log.find("資料庫開啟錯誤. 無法寫入 VarnelNet.tvo: 輸出入錯誤 (磁碟或檔案系統故障)."), std::string::npos)
      << log;
  EXPECT_EQ(joined(englishLines(log)), "");
}

}  // namespace
}  // namespace varnel::test
