// Which daily archive the backup download sends.

#include "server/operations/backup_location.h"

#include <gtest/gtest.h>

#include "server/operations/server_records.h"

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

}  // namespace
}  // namespace varnel
