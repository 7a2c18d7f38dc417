// The server killed under several writing clients: every document whose
// reply was sent is in the file, no refused one is, and every product's
// total and branch lines equal what the stored documents put there.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "db_checker.h"
#include "record_fixture.h"

extern char** environ;

namespace varnel::test {
namespace {

// The fixture's records and helpers serve as they are; only the test below is added.
class GroupCommitCrash : public RecordRequests {};

// Runs four rounds, each spawning the server program, writing from four clients, killing it with
// SIGKILL at a random moment, then reopening the file in process to check it. Every round reads
// back all documents stored so far, so the expected figures are rebuilt from the starting ones
// each time.
TEST_F(GroupCommitCrash, EveryAnsweredDocumentSurvivesAndTheFiguresAddUp) {
  const std::vector<int32_t> products = {p, q};
  const std::vector<int32_t> branches = {a, b};
  // Starting figures: (product, branch) -> quantity, and each total.
  std::map<std::pair<int32_t, int32_t>, int64_t> start;
  std::map<int32_t, int64_t> startTotal;
  for (int32_t product : products) {
    for (const Line& line : productLines(product)) start[{product, line.branch}] = line.quantity;
    startTotal[product] = productTotal(product);
  }
  // The fixture's own client is dropped; each writer logs in with its own.
  admin.reset();
  // A fixed seed makes the kill points repeat from run to run.
  std::mt19937 random(7);
  std::set<int32_t> answered;  // every document oid a reply named, over all rounds

  for (int round = 0; round < 4; round++) {
    // Closing the in-process server frees the database file for the child to open.
    server.reset();  // the database file is closed; a child serves it
    // The server program, in the database's directory, on the same port.
    std::vector<std::string> args = {VARNEL_SERVER_BINARY, "--port=" + std::to_string(port), "--listen=127.0.0.1",
                                     "--max-client=8"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, VARNEL_SERVER_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    bool listening = false;
    // Polls for the child's listening socket: up to 500 tries, 20 ms apart, about ten seconds.
    for (int attempt = 0; attempt < 500 && !listening; attempt++) {
      auto probe = socket_t::connect(("127.0.0.1:" + std::to_string(port)).c_str(), socket_t::sock_global_domain, 1, 0);
      listening = probe->is_ok();
      if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(listening) << "round " << round;
    std::mutex guard;
    std::set<int32_t> replied;
    std::atomic<int> replies{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; w++) {
      writers.emplace_back([&, w] {
        auto client = std::make_unique<TestClient>(port);
        if (client->login("ADMIN", "QUILT") <= 0) return;
        // A seed per round and writer, e.g. round 2, writer 3 gives 23, so no two writers send the
        // same sequence.
        std::mt19937 mine(round * 10 + w);
        while (!stop) {
          int32_t product = products[mine() % 2], branch = branches[mine() % 2];
          int32_t quantity = 1 + int32_t(mine() % 5);
          // About one request in three is a goods-out, and it asks four times the drawn quantity
          // (e.g. 5 gives 20), so some are refused; only a positive oid counts as stored.
          bool out = mine() % 3 == 0;  // goods-out, refused when the stock is short
          client->c.reset();
          client->c.putString(out ? "SO" : "PO");
          if (out) {
            SO doc;
            doc.branch = dbReference<Branch>(oid_t(branch));
            putRecord(client->c, doc);
          } else {
            PO doc;
            doc.branch = dbReference<Branch>(oid_t(branch));
            putRecord(client->c, doc);
          }
          client->c.putInt(1);
          client->c.putInt(product);
          client->c.putInt(out ? quantity * 4 : quantity);
          // Once the child is killed, the call fails and the writer stops.
          if (!client->call(6)) return;  // the server is gone
          int32_t oid = client->c.getInt();
          if (oid > 0) {
            std::lock_guard<std::mutex> lock(guard);
            replied.insert(oid);
          }
          replies += 1;
        }
      });
    }
    // Waits for 20 to 169 replies, giving up after 100000 waits of 200 µs (about 20 s).
    int killAfter = 20 + int(random() % 150);
    for (int waited = 0; replies < killAfter && waited < 100000; waited++) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A further delay under 3 ms varies where in a commit the kill lands.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Set only after the kill, so writers stop through a failed call or this flag.
    stop = true;
    for (std::thread& t : writers) t.join();
    // The child must have died by the signal, not have ended on its own first.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
    // The file is checked before any reopening can touch it.
    auto problems = checkDatabaseFile(dir.file("VarnelNet.tvo"), CheckOptions{false});
    EXPECT_TRUE(problems.empty()) << describeProblems(problems);

    // The file lock of the killed program may linger a moment after its end.
    ServerStartOptions options;
    options.port = port;
    options.listenHost = "127.0.0.1";
    options.requestTimeout = 20;
    options.maxClient = 8;
    bool reopened = false;
    // Up to 100 tries, 50 ms apart, while the killed program's file lock clears.
    for (int attempt = 0; attempt < 100 && !reopened; attempt++) {
      server = std::make_unique<ServerStartup>(options, log);
      reopened = server->start() == ServerStartup::Started;
      if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(reopened) << "round " << round;
    // Answered oids accumulate because the file keeps every earlier round's documents.
    answered.insert(replied.begin(), replied.end());
    std::map<std::pair<int32_t, int32_t>, int64_t> expected = start;
    std::map<int32_t, int64_t> expectedTotal = startTotal;
    std::set<int32_t> stored;
    inspect([&] {
      tarvoCursor<PO> pos;
      if (pos.selectAll() > 0) {
        tarvoCursor<PItem> items;
        do {
          stored.insert(int32_t(pos.currentId()));
          // In a do-while, continue jumps to the condition, so next() still advances; a voided
          // document counts as stored but moves no stock.
          if (pos->cancel) continue;
          for (int32_t i = 0; i < pos->pItems.length(); i++) {
            PItem* item = items.at(pos->pItems[i]);
            expected[{int32_t(item->product.getOid()), int32_t(pos->branch.getOid())}] += item->quantity;
            expectedTotal[int32_t(item->product.getOid())] += item->quantity;
          }
        } while (pos.next() != nullptr);
      }
      tarvoCursor<SO> sos;
      if (sos.selectAll() > 0) {
        tarvoCursor<SItem> items;
        do {
          stored.insert(int32_t(sos.currentId()));
          if (sos->cancel) continue;
          for (int32_t i = 0; i < sos->items.length(); i++) {
            SItem* item = items.at(sos->items[i]);
            expected[{int32_t(item->product.getOid()), int32_t(sos->branch.getOid())}] -= item->quantity;
            expectedTotal[int32_t(item->product.getOid())] -= item->quantity;
          }
        } while (sos.next() != nullptr);
      }
    });
    // A document whose reply named its oid must have survived the kill.
    for (int32_t oid : answered) EXPECT_TRUE(stored.count(oid)) << "answered but lost: " << oid;
    // Beyond the answered ones, only the requests in flight at the kill (one
    // per writer at most) may have reached the disk.
    EXPECT_LE(stored.size(), answered.size() + 4 * (round + 1));
    // Each branch line and total must equal the starting figure plus goods-in minus goods-out of
    // the stored documents.
    for (int32_t product : products) {
      for (const Line& line : productLines(product)) {
        int64_t want = expected[std::make_pair(product, line.branch)];
        EXPECT_EQ(line.quantity, want) << "product " << product << " branch " << line.branch;
      }
      EXPECT_EQ(productTotal(product), expectedTotal[product]) << "product " << product;
    }
  }
  // Guards against rounds in which no writer ever got a reply.
  EXPECT_GT(answered.size(), 0u);
}

}  // namespace
}  // namespace varnel::test
