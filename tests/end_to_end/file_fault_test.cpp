// The database file taking a fault while the server runs, end to end: a
// flush to disk that fails (fdatasync's error, through the file's seam), and
// a file that has no room for a batch when a worker ends. The server answers
// every request, logs the fault once in Traditional Chinese with its reason,
// stops cleanly, and the file opens with every acknowledged request.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/mapped_file.h"
#include "platform/system_error_text.h"
#include "record_fixture.h"
#include "server/operations/unwritable_file.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

class FileFault : public RecordRequests {
 protected:
  FileFaultSeams seams;

  int32_t insertCategory(TestClient& client, const char* name) {
    begin(client, "ProductCategory");
    ProductCategory category;
    category.id = category.name = name;
    putRecord(client.c, category);
    return client.call(6) ? client.c.getInt() : 0;
  }
  std::string refusalText(TestClient& client) {
    return client.c.recvPos < client.c.recvLength ? std::string(client.c.getString()) : "(no text)";
  }
  int logLinesWith(const std::string& big5Text) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(big5Text) != std::string::npos;
    return n;
  }
  std::vector<std::string> categoryNames() {
    std::vector<std::string> names;
    inspect([&] {
      tarvoCursor<ProductCategory> categories;
      if (categories.selectAll() == 0) return;
      do {
        names.push_back(categories->name);
      } while (categories.next() != nullptr);
    });
    return names;
  }
  static bool has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

// After a flush failed: the request whose batch met it is told it may not be
// stored, every later request (reads, changes, logins) is answered -2 with
// kFileUnwritableText and its session kept (a report too: what it would show
// may be gone after the restart), the log names the fault once with
// its reason and each refused request, and the stop ends cleanly. The file
// then holds every acknowledged request and nothing refused.
TEST_F(FileFault, AfterAFailedFlushEveryRequestIsAnsweredAndTheStopKeepsWhatWasAcknowledged) {
  const std::vector<int32_t> figures = stockFigures();
  const int32_t goodsIn = insertGoodsIn(a, {{p, 3}});
  ASSERT_GT(goodsIn, 0);
  const std::vector<int32_t> acknowledged = stockFigures();
  ASSERT_NE(acknowledged, figures);
  const Branch branchA = branch(a);

  syncsToFail = 1;
  EXPECT_EQ(insertCategory(*admin, "FAILED"), -2) << "the batch that met the fault";
  EXPECT_EQ(refusalText(*admin), big5(kMaybeNotStoredText));

  struct Request {
    const char* what;
    int32_t code;
    std::function<void(WWWconnection&)> payload;
    const char* logged;  // how the log names it
  };
  const std::vector<Request> requests = {
      {"get", 5, [&](WWWconnection& c) { c.putString("Product"); c.putInt(p); }, "讀取 (Product)"},
      {"list", 9, [&](WWWconnection& c) { c.putString("Branch"); }, "列表 (Branch)"},
      {"insert", 6,
       [&](WWWconnection& c) {
         c.putString("ProductCategory");
         ProductCategory category;
         category.id = category.name = "REFUSED";
         putRecord(c, category);
       },
       "新增 (ProductCategory)"},
      {"update", 7,
       [&](WWWconnection& c) {
         c.putString("Branch");
         c.putInt(a);
         putRecord(c, branchA);
       },
       "修改 (Branch)"},
      {"delete", 8, [&](WWWconnection& c) { c.putString("PO"); c.putInt(goodsIn); }, "刪除或作廢 (PO)"},
      {"report", 10, [&](WWWconnection& c) { c.putString("B_STOCK"); c.putInt(a); }, "報表 (B_STOCK)"},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.what);
    admin->c.reset();
    request.payload(admin->c);
    ASSERT_TRUE(admin->call(request.code)) << "answered, on the same session";
    EXPECT_EQ(admin->c.getInt(), -2);
    EXPECT_EQ(refusalText(*admin), big5(kFileUnwritableText));
    EXPECT_EQ(logLinesWith(big5(" 資料庫檔案無法寫入: ") + big5(request.logged) + " IP: 127.0.0.1"), 1)
        << "the log names the request";
  }
  TestClient colleague(port);
  EXPECT_EQ(colleague.login("OTHER", "pw"), -2) << "a login is answered, not reset";
  EXPECT_EQ(refusalText(colleague), big5(kFileUnwritableText));
  EXPECT_EQ(logLinesWith(big5(" 資料庫檔案無法寫入: 登入 IP: 127.0.0.1")), 1);

  const std::string fault = big5(" 資料庫檔案無法寫入磁碟: ") + errorReasonText(EIO);
  EXPECT_EQ(logLinesWith(fault), 1);
  EXPECT_EQ(logLinesWith(big5(" 資料庫檔案無法寫入: ")), int(requests.size()) + 1);
  EXPECT_EQ(logLinesWith(big5("原因不明")), 0);

  admin.reset();
  server->stop();
  EXPECT_EQ(logLinesWith(big5("資料庫檔案無法寫入, 伺服器已停止.")), 1);
  restartOnSamePort();
  EXPECT_EQ(stockFigures(), acknowledged) << "every acknowledged change, and only those";
  std::vector<std::string> names = categoryNames();
  EXPECT_FALSE(has(names, "FAILED"));
  EXPECT_FALSE(has(names, "REFUSED"));
  loggedIn("OTHER");  // the restarted server serves again
}

// A request in flight when the flush of the batch whose state it saw fails:
// one that stored something is told it may not be stored; one that stored
// nothing (a get, a list, a report, a refused update) only that the file
// can no longer be written, as every request after it is.
TEST_F(FileFault, ARequestThatStoredNothingIsNotToldItsDataMayBeLost) {
  Branch stale = branch(a);
  stale.version = int8_t(stale.version + 1);
  struct Case {
    const char* what;
    int32_t code;
    std::function<void(WWWconnection&)> payload;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"get", 5, [&](WWWconnection& c) { c.putString("Product"); c.putInt(p); }, kFileUnwritableText},
      {"list", 9,
       [&](WWWconnection& c) {
         c.putString("Product");
         c.putInt(0);
         c.putString("");
         c.putInt(0);
       },
       kFileUnwritableText},
      {"report", 10, [&](WWWconnection& c) { c.putString("B_STOCK"); c.putInt(a); }, kFileUnwritableText},
      {"refused update", 7,
       [&](WWWconnection& c) {
         c.putString("Branch");
         c.putInt(a);
         putRecord(c, stale);
       },
       kFileUnwritableText},
      {"stored insert", 6,
       [&](WWWconnection& c) {
         c.putString("ProductCategory");
         ProductCategory category;
         category.id = category.name = "MAYBE";
         putRecord(c, category);
       },
       kMaybeNotStoredText},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) {
      admin.reset();
      restartOnSamePort();
      admin = loggedIn("ADMIN", "QUILT");
    }
    first = false;
    // A request of the test's waits for its commit: the request sent now
    // sees its state and waits for the same batch, whose flush fails.
    db().lock();
    {
      ProductCategory category;
      category.id = category.name = "PENDING";
      insert(category);
    }
    db().softCommit();
    syncsToFail = 1;
    admin->c.reset();
    c.payload(admin->c);
    ASSERT_TRUE(admin->call(c.code));
    EXPECT_EQ(admin->c.getInt(), -2);
    EXPECT_EQ(refusalText(*admin), big5(c.text));
    EXPECT_TRUE(db().isFileUnwritable());
  }
}

// A worker that ends (the server stops) while a batch waits for its commit
// commits it; a file with no room for it drops it, and the worker still
// ends: the stop finishes and the file opens at its last commit.
TEST_F(FileFault, AWorkerEndingOnABatchTheFileHasNoRoomForStillStops) {
  EXPECT_GT(insertCategory(*admin, "KEPT"), 0);
  admin.reset();
  // A request of the window's thread, left waiting for its commit.
  db().lock();
  {
    ProductCategory category;
    category.id = category.name = "WAITING";
    insert(category);
  }
  db().softCommit();
  commitsToFailForSpace = 1;
  server->stop();
  EXPECT_EQ(commitsToFailForSpace, 0) << "a worker's detach met the full file";
  restartOnSamePort();
  std::vector<std::string> names = categoryNames();
  EXPECT_TRUE(has(names, "KEPT"));
  EXPECT_FALSE(has(names, "WAITING"));
}

}  // namespace
}  // namespace varnel::test
