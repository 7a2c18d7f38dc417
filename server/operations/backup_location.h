#pragma once
// Where the newest daily archive lies. The daily backup writes
// "<name><n>.tbf" into location 1 when it is ticked, not blank and exists,
// then the same for location 2, and into the database's directory when it
// wrote neither; n is the rotation number it used, one below the stored
// counter (wrapping to totalBackup - 1).
//
// newestDailyArchive() looks exactly where that backup wrote: the folder the
// backup reported when it did, else its candidate locations, and of the
// files present takes the newest. Stored Windows paths use "\", which becomes
// "/".

#include <string>

struct BackupRecord;

namespace varnel {

// The rotation number of the newest archive: lastBackup - 1 when lastBackup
// is above 0, else totalBackup - 1 (both signed bytes).
int newestArchiveSlot(const BackupRecord& settings);

// The archive's file name without folder: "<databaseName><slot>.tbf".
std::string dailyArchiveName(const std::string& databaseName, int slot);

// The full path of the newest existing archive, or "" when there is none.
// reportedFolder: the folder the daily backup said it wrote to ("" unknown).
std::string newestDailyArchive(const BackupRecord& settings, const std::string& databaseName,
                               const std::string& rootPath, const std::string& reportedFolder);

}  // namespace varnel
