// The headless VarnelServer program meeting a fault of its database file: a
// flush to disk that fails (the disk's fdatasync, failed on cue by a
// preloaded library) and a file found empty. The program answers, logs in
// Traditional Chinese, stops cleanly on a signal, and keeps every request it
// acknowledged.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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
  std::ifstream file("VarnelNet.tvo", std::ios::binary | std::ios::ate);
  EXPECT_EQ(file.tellg(), 0);
}

}  // namespace
}  // namespace varnel::test
