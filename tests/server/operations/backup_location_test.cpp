// The automatic backups' naming and rotation, and which daily archive the
// backup download sends.

#include "server/operations/backup_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "server/operations/server_records.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

TEST(BackupLocation, NewestSlotAndName) {
  struct Case {
    int8_t lastBackup, totalBackup;
    int slot;
  };
  for (const Case& c : {Case{0, 7, 6}, Case{3, 7, 2}, Case{1, 7, 0}, Case{0, 1, 0}, Case{0, 3, 2}}) {
    BackupRecord r;
    r.lastBackup = c.lastBackup;
    r.totalBackup = c.totalBackup;
    EXPECT_EQ(newestArchiveSlot(r), c.slot) << int(c.lastBackup) << "/" << int(c.totalBackup);
  }
  EXPECT_EQ(dailyArchiveName("VarnelNet", 6), "VarnelNet6.tbf");
}

// The number a backup writes and the counter it leaves; the newest slot then
// names the archive just written.
TEST(BackupLocation, RotationAndTheNewestSlotAgree) {
  struct Case {
    int8_t lastBackup, totalBackup;
    int number;
    int8_t next;
  };
  const Case cases[] = {{0, 7, 0, 1}, {6, 7, 6, 0}, {2, 3, 2, 0}, {-5, 7, 0, 1}, {127, 7, 0, 1}, {4, 0, 4, 0}};
  for (const Case& c : cases) {
    BackupRecord r;
    r.lastBackup = c.lastBackup;
    r.totalBackup = c.totalBackup;
    EXPECT_EQ(takeArchiveNumber(r), c.number) << int(c.lastBackup) << "/" << int(c.totalBackup);
    EXPECT_EQ(r.lastBackup, c.next);
    if (c.totalBackup > 0) {
      EXPECT_EQ(newestArchiveSlot(r), c.number);
    }
  }
  EXPECT_EQ(automaticArchiveName("/b", "VarnelNet", 2, false), "/b/VarnelNet2.tbf");
  EXPECT_EQ(automaticArchiveName("/b", "VarnelNet", 2, true), "/b/VarnelNet2T.tbf");
}

TEST(BackupLocation, FoldersAreTheTickedExistingLocationsElseTheRoot) {
  BackupRecord r;
  r.backupPath = true;
  r.path = "  /tmp  ";
  r.backupPath2 = true;
  r.path2 = "/no/such/folder";
  EXPECT_EQ(archiveFolders(r, "/root"), std::vector<std::string>{"/tmp"});
  r.backupPath = false;
  EXPECT_EQ(archiveFolders(r, "/root"), std::vector<std::string>{"/root"});
  EXPECT_EQ(backupFolder(" C:\\Backup "), "C:/Backup");
}

// 功 is A5 5C in Big5: its trail byte is no separator, so a folder named with
// it is found where it is.
TEST(BackupLocation, AFolderWithABig5TrailByteOf5CIsFound) {
  test::TempDir dir;
  const std::string gong = "\xA5\x5C";
  std::string folder = dir.path() + "/" + gong + "backup";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(backupFolder((folder + "\\" + gong).c_str()), folder + "/" + gong);
  EXPECT_EQ(backupFolder("C:\\\xA5\x5C\\x"), "C:/\xA5\x5C/x");
  BackupRecord r;
  r.backupPath = true;
  std::string stored = folder;
  r.path = stored.c_str();
  EXPECT_EQ(archiveFolders(r, "/root"), std::vector<std::string>{folder});
}

}  // namespace
}  // namespace varnel
