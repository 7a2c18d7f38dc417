// Several processes: a second process that opens a database in use, a start
// after a process was killed, and crash safety: a process committing a stream
// of transactions is killed with SIGKILL at many points, inside commits and
// during file growth, and every reopen finds the last committed state.

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine286/tarvo_database.h"
#include "engine_test_util.h"
#include "support/temp_dir.h"

// posix_spawn is handed this environment so the started program runs with the same variables as
// the test.
extern char** environ;

namespace varnel::test {
namespace {

// Runs body in a forked child and returns its wait status. The child never
// returns into the test framework.
int runChild(const std::function<int()>& body, pid_t* pidOut = nullptr, const std::function<void(pid_t)>& whileRunning = nullptr) {
  // The child runs body and leaves through _exit with body's result, 100 if that is never set, or
  // 101 if body throws; _exit skips atexit handlers and stdio flushing, so the parent's test state
  // is not torn down twice.
  pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = body();
    } catch (...) {
      code = 101;
    }
    _exit(code);
  }
  // The pid is stored before whileRunning is called, so a caller can use it from inside that
  // callback too.
  if (pidOut) *pidOut = pid;
  // whileRunning runs in the parent while the child is still alive, before the wait below, so it
  // can read from the child or kill it.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  // waitpid blocks until the child ends; callers decode the status with WIFEXITED, WEXITSTATUS,
  // WIFSIGNALED and WTERMSIG.
  waitpid(pid, &status, 0);
  return status;
}

// Lists every name in the current directory, "." and ".." included, so two calls compare whether
// any file was created or removed in between.
std::set<std::string> directoryEntries() {
  std::set<std::string> names;
  DIR* d = opendir(".");
  while (struct dirent* e = readdir(d)) names.insert(e->d_name);
  closedir(d);
  return names;
}

TEST(Processes, ASecondProcessSeesTwoUsersAndChangesNothing) {
  TempDir dir;
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  db.lock();
  insertPatternRecord(db, 50, 1);
  db.commit();  // the file is in use and dirty
  std::vector<uint8_t> bytes = readWholeFile(kDbFile);
  struct stat before {};
  ASSERT_EQ(::stat(kDbFile, &before), 0);
  std::set<std::string> names = directoryEntries();

  // The child opens the same file while this process holds it open. It exits 0 only if it counted
  // two users and close left it not open, 1 if the open failed, and 2 otherwise.
  int status = runChild([] {
    tarvoDatabase other;
    if (!other.open("VarnelNet")) return 1;
    int users = other.getUserCount();
    other.close();
    return users == 2 && !other.isOpen() ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The modification time to the nanosecond, the bytes and the directory listing are all compared
  // with the snapshot taken before the child, so its open and close wrote nothing, not even an
  // unchanged page.
  struct stat after {};
  ASSERT_EQ(::stat(kDbFile, &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(readWholeFile(kDbFile), bytes);
  EXPECT_EQ(directoryEntries(), names);
  // Once the child has closed, only this process is counted, and the next insert and commit show
  // the file still works for it.
  EXPECT_EQ(db.getUserCount(), 1);
  db.lock();
  insertPatternRecord(db, 50, 2);
  db.commit();
  db.close();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST(Processes, AStartAfterAKillOpensNormallyEvenWithTheKilledProcesssChildRunning) {
  TempDir dir;
  int pipeFds[2];
  // The pipe carries two 32-bit words from child to parent: the pid of the started program and the
  // oid of the committed record.
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t sleeper = 0;
  int status = runChild(
      [&] {
        close(pipeFds[0]);
        tarvoDatabase db;
        if (!db.open("VarnelNet")) return 1;
        db.lock();
        oid_t oid = insertPatternRecord(db, 64, 42);
        db.commit();
        // A program started from ours (a help viewer, the barcode reader).
        pid_t child = 0;
        char* args[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        // The started program outlives the killed child and keeps running through the reopen
        // below.
        if (posix_spawn(&child, "/bin/sleep", nullptr, nullptr, args, environ) != 0) return 2;
        uint32_t message[2] = {uint32_t(child), oid};
        if (write(pipeFds[1], message, sizeof message) != sizeof message) return 3;
        // pause waits for a signal; the parent's SIGKILL ends the child here, so return 4 is
        // reached only if pause returns.
        pause();
        return 4;
      },
      nullptr,
      [&](pid_t pid) {
        // The parent closes its write end, so the read below gets end-of-file and fails the
        // assertion if the child dies before writing.
        close(pipeFds[1]);
        uint32_t message[2] = {0, 0};
        ASSERT_EQ(read(pipeFds[0], message, sizeof message), ssize_t(sizeof message));
        sleeper = pid_t(message[0]);
        // The kill comes only after the message arrives, so the commit is done and the sleeper has
        // started.
        kill(pid, SIGKILL);
      });
  close(pipeFds[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(sleeper, 0);
  // Signal 0 only checks that the process exists; nothing is delivered.
  EXPECT_EQ(kill(sleeper, 0), 0) << "the started program still runs";

  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  // The killed process is no longer counted, although the program it started still runs.
  EXPECT_EQ(db.getUserCount(), 1);
  db.lock();
  EXPECT_TRUE(hasPattern(db, dbFirstUserId, 64, 42));
  db.commit();
  db.close();
  // Ends the sleeper so it does not outlive the test.
  kill(sleeper, SIGKILL);
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

// ---- The transaction stream ----
//
// A directory record (the first oid handed out) lists the live records of the
// stream; transaction i adds record i, removes the oldest one every third
// transaction, and rewrites one every fifth; some records carry hash-item
// objects of their own, and some are large enough to grow the file.

constexpr oid_t kDirectory = dbFirstUserId;

// Every fifth seed gets a body of 150000 to 152000 bytes, for example seed 10 gets 150000 + 1 *
// 1000 = 151000. Other seeds get 16 + (seed * 7919) % 20000 bytes, for example seed 1 gets 7935.
uint32_t bodySizeFor(uint32_t i) { return i % 5 == 0 ? 150000 + (i % 3) * 1000 : 16 + (i * 7919) % 20000; }

// The stream's database grows its bitmap by 1 MiB at a time, so that growth
// of the bitmap comes soon.
std::unique_ptr<tarvoDatabase> streamDatabase() {
  return std::make_unique<tarvoDatabase>(dbDatabase::dbAllAccess, 0x100000, 0x100000);
}
// Every fourth seed carries 300 hash-item objects; all other seeds carry none.
uint32_t itemsFor(uint32_t i) { return i % 4 == 0 ? 300 : 0; }

// Replays the directory without any rolled-back transaction: append i, then on every third i drop
// the oldest once there are at least two. For last = 6: [1,2] then [2,3] then [2,3,4,5] then
// [3,4,5,6].
std::vector<uint32_t> modelSeeds(uint32_t last) {
  std::vector<uint32_t> seeds;
  for (uint32_t i = 1; i <= last; i++) {
    seeds.push_back(i);
    if (i % 3 == 0 && seeds.size() >= 2) seeds.erase(seeds.begin());
  }
  return seeds;
}

// Copied byte for byte into the directory record, so its layout is the on-disk layout.
struct Entry {
  oid_t oid;
  uint32_t seed;
};

// The directory body is the last transaction number (4 bytes), then the entry count (4 bytes),
// then count entries. It is read through getRow, so it shows whatever view the current lock sees.
std::vector<Entry> readDirectory(dbDatabase& db, uint32_t* last) {
  const char* body = reinterpret_cast<const char*>(db.getRow(kDirectory)) + sizeof(dbRecord);
  uint32_t count;
  std::memcpy(last, body, 4);
  std::memcpy(&count, body + 4, 4);
  std::vector<Entry> entries(count);
  if (count != 0) std::memcpy(entries.data(), body + 8, count * sizeof(Entry));
  return entries;
}

// Writes the layout that readDirectory reads, through a shadowed copy of the directory row sized
// for the new entry count.
void writeDirectory(dbDatabase& db, uint32_t last, const std::vector<Entry>& entries) {
  size_t size = sizeof(dbRecord) + 8 + entries.size() * sizeof(Entry);
  char* body = reinterpret_cast<char*>(db.shadowRow(kDirectory, size)) + sizeof(dbRecord);
  uint32_t count = uint32_t(entries.size());
  std::memcpy(body, &last, 4);
  std::memcpy(body + 4, &count, 4);
  if (!entries.empty()) std::memcpy(body + 8, entries.data(), entries.size() * sizeof(Entry));
}

// The hash items are created first, each holding seed, j and seed ^ j in its first three words.
// The row then holds the seed, the item count, the item oids at 4 bytes each, and a pattern byte
// (seed * 31 + k) & 0xFF at offset k, for example 62 at offset 0 for seed 2.
oid_t createStreamRecord(dbDatabase& db, uint32_t seed) {
  uint32_t nItems = itemsFor(seed);
  std::vector<oid_t> items;
  for (uint32_t j = 0; j < nItems; j++) {
    oid_t item = db.newObject(dbHashItemObject);
    uint32_t* words = reinterpret_cast<uint32_t*>(db.getObject(item));
    words[0] = seed;
    words[1] = j;
    words[2] = seed ^ j;
    items.push_back(item);
  }
  uint32_t bodySize = bodySizeFor(seed);
  oid_t oid = db.allocateRow(sizeof(dbRecord) + 8 + nItems * 4 + bodySize);
  char* body = db.getObject(oid) + sizeof(dbRecord);
  std::memcpy(body, &seed, 4);
  std::memcpy(body + 4, &nItems, 4);
  if (nItems != 0) std::memcpy(body + 8, items.data(), nItems * 4);
  char* pattern = body + 8 + nItems * 4;
  for (uint32_t k = 0; k < bodySize; k++) pattern[k] = char((seed * 31 + k) & 0xFF);
  return oid;
}

// The item oids are read out of the row before anything is released, because the row is released
// last.
void removeStreamRecord(dbDatabase& db, oid_t oid) {
  const char* body = reinterpret_cast<const char*>(db.getRow(oid)) + sizeof(dbRecord);
  uint32_t nItems;
  std::memcpy(&nItems, body + 4, 4);
  std::vector<oid_t> items(nItems);
  if (nItems != 0) std::memcpy(items.data(), body + 8, nItems * 4);
  for (oid_t item : items) db.releaseObject(item);
  db.releaseObject(oid);
}

// Empty when the record holds what the stream wrote for the seed.
std::string verifyStreamRecord(dbDatabase& db, const Entry& e) {
  std::string where = "record " + std::to_string(e.seed) + " (oid " + std::to_string(e.oid) + ")";
  if (!db.isLiveRecord(e.oid)) return where + " is not a record";
  const dbRecord* row = db.getRow(e.oid);
  uint32_t nItems = itemsFor(e.seed);
  uint32_t bodySize = bodySizeFor(e.seed);
  if (row->size != sizeof(dbRecord) + 8 + nItems * 4 + bodySize) return where + " has the wrong size";
  const char* body = reinterpret_cast<const char*>(row) + sizeof(dbRecord);
  uint32_t seed, storedItems;
  std::memcpy(&seed, body, 4);
  std::memcpy(&storedItems, body + 4, 4);
  if (seed != e.seed || storedItems != nItems) return where + " has the wrong header";
  for (uint32_t j = 0; j < nItems; j++) {
    oid_t item;
    std::memcpy(&item, body + 8 + j * 4, 4);
    uint32_t entry = db.getObjectEntry(item);
    if (isFreeEntry(entry) || entryKind(entry) != dbHashItemObject) return where + " lost an item";
    const uint32_t* words = reinterpret_cast<const uint32_t*>(db.getObject(item));
    if (words[0] != seed || words[1] != j || words[2] != (seed ^ j)) return where + " has a wrong item";
  }
  const char* pattern = body + 8 + nItems * 4;
  for (uint32_t k = 0; k < bodySize; k++) {
    if (pattern[k] != char((seed * 31 + k) & 0xFF)) return where + " has wrong bytes";
  }
  return "";
}

// On every sixth i, a record with seed i + 1000 is written and rolled back first. That seed never
// appears in modelSeeds, so any leak of rolled-back state fails verification.
void runStreamTransaction(dbDatabase& db, uint32_t i) {
  if (i % 6 == 0) {
    // A transaction that is rolled back first.
    db.lock();
    uint32_t last;
    std::vector<Entry> entries = readDirectory(db, &last);
    entries.push_back(Entry{createStreamRecord(db, i + 1000), i + 1000});
    writeDirectory(db, last, entries);
    db.rollback();
  }
  db.lock();
  uint32_t last;
  std::vector<Entry> entries = readDirectory(db, &last);
  entries.push_back(Entry{createStreamRecord(db, i), i});
  if (i % 3 == 0 && entries.size() >= 2) {
    removeStreamRecord(db, entries.front().oid);
    entries.erase(entries.begin());
  }
  // On i % 5 == 1 a middle record is shadowed without changing its contents, so a rewrite must
  // keep its bytes intact.
  if (i % 5 == 1 && entries.size() >= 2) db.shadowRow(entries[entries.size() / 2].oid);
  writeDirectory(db, i, entries);
  db.commit();
}

// Opens the database, checks it against the model and returns the last
// transaction found; reports problems as test failures.
uint32_t verifyStream(uint32_t lastReported, bool cutCommitAllowed) {
  std::unique_ptr<tarvoDatabase> opened = streamDatabase();
  tarvoDatabase& db = *opened;
  EXPECT_TRUE(db.open("VarnelNet"));
  db.lock();
  uint32_t last = 0;
  std::vector<Entry> entries = readDirectory(db, &last);
  EXPECT_GE(last, lastReported) << "a transaction whose commit returned is missing";
  EXPECT_LE(last, lastReported + (cutCommitAllowed ? 1 : 0));
  std::vector<uint32_t> seeds;
  for (const Entry& e : entries) seeds.push_back(e.seed);
  EXPECT_EQ(seeds, modelSeeds(last));
  for (const Entry& e : entries) EXPECT_EQ(verifyStreamRecord(db, e), "");
  db.commit();
  db.close();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  return last;
}

struct KillPoint {
  const char* point;  // crash-point name, or null to kill after a delay
  int hit;            // which arrival at the point dies, or the delay in microseconds
};

// The hooks below capture nothing, so the point name and countdown live here; the child sets them
// after the fork.
const char* crashPointName = nullptr;
int crashPointCountdown = 0;

TEST(CrashSafety, KilledAtManyPointsTheFileRecoversToItsLastCommit) {
  TempDir dir;
  {
    std::unique_ptr<tarvoDatabase> opened = streamDatabase();
    tarvoDatabase& db = *opened;
    ASSERT_TRUE(db.open("VarnelNet"));
    db.lock();
    // The directory must be the first row handed out, because every later run finds it at
    // kDirectory.
    ASSERT_EQ(db.allocateRow(sizeof(dbRecord) + 8), kDirectory);
    writeDirectory(db, 0, {});
    db.commit();
    db.close();
  }
  const KillPoint points[] = {
      {"grow.extended", 1},  {"commit.freed", 2},    {"commit.flushed", 3}, {"grow.bitmap", 1},
      {"commit.switched", 2}, {"commit.durable", 4}, {"commit.copied", 3},  {"grow.extended", 1},
      {nullptr, 300},        {nullptr, 2500},        {nullptr, 7000},       {nullptr, 15000},
  };
  uint32_t last = 0;
  int crashPointKills = 0;
  for (const KillPoint& kp : points) {
    SCOPED_TRACE(std::string(kp.point ? kp.point : "timer") + " " + std::to_string(kp.hit));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Each round continues the stream from the transaction the previous reopen found, so the seeds
    // keep matching modelSeeds.
    uint32_t first = last + 1;
    // This stays at last when the child dies before reporting anything.
    uint32_t lastReported = last;
    int status = runChild(
        [&] {
          close(pipeFds[0]);
          if (kp.point != nullptr) {
            crashPointName = kp.point;
            crashPointCountdown = kp.hit;
            dbDatabase::crashPointHook = [](const char* point) {
              // The hit-th arrival at the named point kills the process; a point never reached in
              // 60 transactions lets the child finish normally.
              if (std::strcmp(point, crashPointName) == 0 && --crashPointCountdown == 0) raise(SIGKILL);
            };
          }
          std::unique_ptr<tarvoDatabase> opened = streamDatabase();
          tarvoDatabase& db = *opened;
          if (!db.open("VarnelNet")) return 1;
          for (uint32_t i = first; i < first + 60; i++) {
            runStreamTransaction(db, i);
            if (write(pipeFds[1], &i, 4) != 4) return 2;
          }
          db.close();
          return 0;
        },
        nullptr,
        [&](pid_t pid) {
          close(pipeFds[1]);
          uint32_t reported;
          int reports = 0;
          // Reads until end-of-file. For a timer kill, the delay starts at the second report, so
          // at least two transactions committed first; reading continues after the kill until the
          // pipe closes.
          while (read(pipeFds[0], &reported, 4) == 4) {
            lastReported = reported;
            if (kp.point == nullptr && ++reports == 2) {
              usleep(useconds_t(kp.hit));
              kill(pid, SIGKILL);
            }
          }
        });
    close(pipeFds[0]);
    // Only a SIGKILL counts as killed; a child that finished must have exited 0, and then
    // verifyStream allows no extra transaction.
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (kp.point != nullptr && killed) crashPointKills++;
    if (!killed) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    // The committed view on disk is consistent before any recovery.
    EXPECT_DATABASE_CONSISTENT(kDbFile, CheckOptions{false});
    // The recovered last becomes the base for the next round.
    last = verifyStream(lastReported, killed);
    if (std::getenv("VARNEL_CRASH_TRACE") != nullptr) {
      std::fprintf(stderr, "%s %d: killed %d, reported %u, found %u, file %u bytes\n", kp.point ? kp.point : "timer",
                   kp.hit, int(killed), lastReported, last, readHeader(kDbFile).fileSize);
    }
    // Later rounds build on this file, so the loop stops at the first failure.
    if (HasFailure()) break;
  }
  // At least seven of the eight named points must actually have killed the child.
  EXPECT_GE(crashPointKills, 7) << "most crash points were reached";
}

// A transaction that grows the index past 65,536 entries, cut at points of its
// commit, from either committed root: all of it or none of it survives.
struct GrowthCrash {
  const char* name;
  bool rootOne;
  const char* point;  // null: killed before commit
};

class IndexGrowthCrash : public ::testing::TestWithParam<GrowthCrash> {};

// Compares the working used size before and after a 70,000-object transaction that is cut, to see
// whether all of it or none of it survived.
TEST_P(IndexGrowthCrash, LeavesAllOrNothing) {
  const GrowthCrash& c = GetParam();
  TempDir dir;
  uint32_t usedBefore = 0;
  {
    tarvoDatabase db;
    ASSERT_TRUE(db.open("VarnelNet"));
    // One extra commit moves the committed root to 1, which the assertion after setup checks.
    if (c.rootOne) {
      db.lock();
      insertPatternRecord(db, 30, 1);
      db.commit();
    }
    db.lock();
    usedBefore = db.getWorkingUsedSize();
    db.commit();
    db.close();
  }
  ASSERT_EQ(readHeader(kDbFile).committedRoot, c.rootOne ? 1u : 0u);
  constexpr uint32_t kObjects = 70000;
  int status = runChild([&] {
    if (c.point != nullptr) {
      crashPointName = c.point;
      crashPointCountdown = 1;
      dbDatabase::crashPointHook = [](const char* point) {
        if (std::strcmp(point, crashPointName) == 0 && --crashPointCountdown == 0) raise(SIGKILL);
      };
    }
    tarvoDatabase db;
    if (!db.open("VarnelNet")) return 1;
    db.lock();
    for (uint32_t i = 0; i < kObjects; i++) {
      oid_t oid = db.newObject(dbHashItemObject);
      reinterpret_cast<uint32_t*>(db.getObject(oid))[1] = i;
    }
    // With no point set, the child dies with the objects allocated but never committed. Return 2
    // is reached only if the whole commit passes the point, and the signal assertion then fails.
    if (c.point == nullptr) raise(SIGKILL);
    db.commit();
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_DATABASE_CONSISTENT(kDbFile, CheckOptions{false});

  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  db.lock();
  uint32_t used = db.getWorkingUsedSize();
  // The used size must equal either the old size plus every object or the old size alone; any
  // other value is a partial commit.
  bool survived = used == usedBefore + kObjects;
  EXPECT_TRUE(survived || used == usedBefore) << used;
  // The flip is the moment of commit: cut before it, nothing; after it, all.
  bool afterFlip = c.point != nullptr && std::string(c.point) != "commit.flushed";
  EXPECT_EQ(survived, afterFlip);
  if (survived) {
    // Every 499th object is sampled, expecting new oids to follow usedBefore in order, with word 1
    // holding its index.
    for (uint32_t i = 0; i < kObjects; i += 499) {
      EXPECT_EQ(reinterpret_cast<const uint32_t*>(db.getObject(usedBefore + i))[1], i);
    }
  }
  // And the database goes on working.
  oid_t after = insertPatternRecord(db, 30, 9);
  db.commit();
  db.close();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  ASSERT_TRUE(db.open("VarnelNet"));
  db.lock();
  EXPECT_TRUE(hasPattern(db, after, 30, 9));
  db.commit();
  db.close();
}

// Each root is paired with each of four cut points; the name field becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, IndexGrowthCrash,
                         ::testing::Values(GrowthCrash{"RootZeroBeforeCommit", false, nullptr},
                                           GrowthCrash{"RootZeroBeforeSwitch", false, "commit.flushed"},
                                           GrowthCrash{"RootZeroAfterSwitch", false, "commit.switched"},
                                           GrowthCrash{"RootZeroDuringCopy", false, "commit.durable"},
                                           GrowthCrash{"RootOneBeforeCommit", true, nullptr},
                                           GrowthCrash{"RootOneBeforeSwitch", true, "commit.flushed"},
                                           GrowthCrash{"RootOneAfterSwitch", true, "commit.switched"},
                                           GrowthCrash{"RootOneDuringCopy", true, "commit.durable"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::test
