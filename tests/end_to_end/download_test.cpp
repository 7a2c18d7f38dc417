// The two downloads: the client program (request 0) and the newest daily
// backup (request 2), read raw off the socket as the outside updater does.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "channel/little_endian.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "running_server.h"
#include "server/dispatch/exception_log.h"
#include "server/operations/password_hash.h"
#include "server/operations/server_records.h"

namespace varnel::test {
namespace {

// Holds one download as read: size stays -1 when no length field arrived, and name and bytes stay
// empty when the length is zero or below.
struct Download {
  int32_t size = -1;
  std::string name;
  std::string bytes;
};

// Reads the reply in wire order: a 4-byte little-endian length, a NUL-terminated name read one
// byte at a time, then exactly that many content bytes. Every read is given 20 as its wait bound.
Download readDownload(TestClient& client) {
  Download d;
  char field[4];
  if (!client.socket().read_exact(field, 4, 20)) return d;
  d.size = loadInt32LE(field);
  if (d.size <= 0) return d;
  char ch;
  while (client.socket().read_exact(&ch, 1, 20) && ch != '\0') d.name += ch;
  d.bytes.resize(size_t(d.size));
  // A short body clears the bytes, so a truncated download never compares equal to the expected
  // content.
  if (!client.socket().read_exact(d.bytes.data(), d.bytes.size(), 20)) d.bytes.clear();
  return d;
}

// Inflates a whole zlib stream through a 64 KiB buffer. The loop repeats while inflate reports
// Z_OK. The final expectation fails the test unless the stream really ended, so a truncated or
// corrupt stream is caught.
std::string inflateAll(const std::string& compressed) {
  std::string out;
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = uInt(compressed.size());
  char buffer[65536];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // Only the bytes produced this round are appended: the buffer size minus what is still free in
    // it.
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fixed seed makes the content the same on every run. Seeds 1, 2 and 3 give different
// contents, so a stale copy is told apart from the file it should be.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random() % 7);  // compressible, but not trivially
  return s;
}

class Downloads : public RunningServer {
 protected:
  // Changes the single BackupRecord row in place and writes it back. A failed assertion returns
  // from the seeding lambda without updating.
  void setBackup(const std::function<void(BackupRecord&)>& change) {
    seed([&] {
      tarvoCursor<BackupRecord> settings(dbCursorForUpdate);
      ASSERT_EQ(settings.selectAll(), 1);
      change(*settings.get());
      settings.update();
    });
  }
};

TEST_F(Downloads, ClientProgramInflatesToTheFileUnderItsWireName) {
  std::string program = randomBytes(300000, 1);
  writeFile("VarnelClient", program);
  addEmployee("E", hashPassword("pw"));
  for (int round = 0; round < 2; round++) {  // the second one from the cache
    auto client = connect();  // no login needed
    ASSERT_TRUE(client->c.sendRequest(0));
    Download d = readDownload(*client);
    ASSERT_GT(d.size, 0);
    EXPECT_EQ(d.name, "VarnelClient.exe");
    EXPECT_EQ(inflateAll(d.bytes), program);
    EXPECT_GT(client->login("E", "pw"), 0) << "the session goes on after it";
  }
  {
    // Logged in, the worker sends it itself.
    auto client = loggedIn("E");
    ASSERT_TRUE(client->c.sendRequest(0));
    EXPECT_EQ(inflateAll(readDownload(*client).bytes), program);
    EXPECT_GT(client->login("E", "pw"), 0);
  }
  // A changed file is compressed again.
  std::string changed = randomBytes(1000, 2);
  writeFile("VarnelClient", changed);
  // The access time becomes now, and the modification time is set 5 seconds ahead. The rewrite
  // then shows a different time even if it lands within the same second as the first compression.
  struct timespec later[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
  utimensat(AT_FDCWD, "VarnelClient", later, 0);
  auto client = connect();
  ASSERT_TRUE(client->c.sendRequest(0));
  EXPECT_EQ(inflateAll(readDownload(*client).bytes), changed);
}

TEST_F(Downloads, ClientProgramEmptyMissingAndWindowsName) {
  {
    auto client = connect();
    EXPECT_TRUE(client->endsWithoutReply(0));  // no program file at all
  }
  // A failure like any other: recorded in the exception log.
  inspect([] {
    dbCursor<TarvoException> logged;
    ASSERT_EQ(logged.selectAll(), 1);
    EXPECT_EQ(logged->command, 0);
  });
  // No plain-named file exists at this point, so this checks that the program is also found under
  // its .exe name.
  writeFile("VarnelClient.exe", "MZ program");
  {
    auto client = connect();
    ASSERT_TRUE(client->c.sendRequest(0));
    Download d = readDownload(*client);
    EXPECT_EQ(d.name, "VarnelClient.exe");
    EXPECT_EQ(inflateAll(d.bytes), "MZ program");
  }
  // The plain name is served ahead of the .exe copy written above. Because it is empty, the reply
  // is a bare zero length.
  writeFile("VarnelClient", "");
  auto client = connect();
  ASSERT_TRUE(client->c.sendRequest(0));
  EXPECT_EQ(readDownload(*client).size, 0);
  // The session goes on after a download.
  addEmployee("E", hashPassword("pw"));
  EXPECT_GT(client->login("E", "pw"), 0);
}

TEST_F(Downloads, BackupNeedsTheAdvancedRightAndSendsTheNewestSlot) {
  std::string archive = randomBytes(20000, 3);
  writeFile("VarnelNet6.tbf", archive);  // lastBackup 0, totalBackup 7: slot 6
  // The clerk has every right except bit 5, so the backup request is answered with a zero length
  // instead of the file.
  addEmployee("CLERK", hashPassword("pw"), kAll & ~(1 << 5));
  {
    auto client = loggedIn("CLERK");
    ASSERT_TRUE(client->c.sendRequest(2));
    EXPECT_EQ(readDownload(*client).size, 0);
  }
  auto admin = loggedIn("ADMIN", "QUILT");
  ASSERT_TRUE(admin->c.sendRequest(2));
  Download d = readDownload(*admin);
  EXPECT_EQ(d.size, int32_t(archive.size()));
  EXPECT_EQ(d.name, "VarnelNet6.tbf");
  EXPECT_EQ(d.bytes, archive);

  setBackup([](BackupRecord& r) { r.lastBackup = 3; });  // slot 2, not there
  ASSERT_TRUE(admin->c.sendRequest(2));
  EXPECT_EQ(readDownload(*admin).size, 0);
}

TEST_F(Downloads, BackupComesFromTheFolderTheDailyBackupWroteTo) {
  mkdir("one", 0755);
  mkdir("two", 0755);
  writeFile("VarnelNet6.tbf", "root copy");
  writeFile("one/VarnelNet6.tbf", "old copy");
  writeFile("two/VarnelNet6.tbf", "new copy");
  // The first folder's copy is made 100 seconds older, so choosing the newer file must pick the
  // second folder.
  struct timespec older[2] = {{0, UTIME_NOW}, {time(nullptr) - 100, 0}};
  utimensat(AT_FDCWD, "one/VarnelNet6.tbf", older, 0);
  std::string one = dir.file("one");
  std::string two = dir.file("two");
  // keep owns the path strings so the raw pointers stored in the record stay valid. Both pointers
  // are taken after the last push_back, because a reallocation would invalidate earlier c_str
  // results.
  keep.push_back(one);
  keep.push_back(two);
  const char* onePath = keep[keep.size() - 2].c_str();
  const char* twoPath = keep.back().c_str();
  auto admin = loggedIn("ADMIN", "QUILT");
  auto fetch = [&] {
    EXPECT_TRUE(admin->c.sendRequest(2));
    return readDownload(*admin).bytes;
  };
  // Location 1 only given as a path is not where the backup writes.
  setBackup([&](BackupRecord& r) { r.path = onePath; });
  EXPECT_EQ(fetch(), "root copy");
  // Both ticked and present: the newer of the two.
  setBackup([&](BackupRecord& r) {
    r.path = onePath;
    r.backupPath = true;
    r.path2 = twoPath;
    r.backupPath2 = true;
  });
  EXPECT_EQ(fetch(), "new copy");
  // What the daily backup reported wins.
  ops().setNewestBackupFolder(one);
  EXPECT_EQ(fetch(), "old copy");
}

}  // namespace
}  // namespace varnel::test
