#pragma once
// The automatic backups' naming and rotation rule, in one place for the
// backup form, the daily job and the backup download. No Qt.
//
// An automatic backup takes the rotation number n = lastBackup (0..126, else
// 0) and advances lastBackup to (n + 1) % totalBackup. It writes
// "<name><n>.tbf" ("<name><n>T.tbf" for the backup at exit) into location 1
// when it is ticked, not blank and an existing folder, then the same for
// location 2, and into the database's directory when it wrote neither.
//
// newestDailyArchive() looks exactly where that backup wrote: the folder the
// backup reported when it did, else its candidate locations, and of the
// files present takes the newest. Stored Windows paths use "\", which becomes
// "/" (a Big5 trail byte 0x5C stays what it is).

#include <string>
#include <vector>

struct BackupRecord;

namespace varnel {

// The default number of archives per location: 3 when the root path ends
// with "db", else 7.
int defaultTotalBackup(const std::string& rootPath);

// The rotation number the next automatic backup writes; advances
// settings.lastBackup past it (the caller stores the record).
int takeArchiveNumber(BackupRecord& settings);

// The archive's path in a folder: dir + "/" + databaseName + n + ".tbf"; the
// exit backup's ends in "T.tbf".
std::string automaticArchiveName(const std::string& dir, const std::string& databaseName, int number,
                                 bool onExit);

// A stored location as a folder path: blanks trimmed, every "\" that is not
// the trail byte of a Big5 character as "/".
std::string backupFolder(const char* storedPath);

// The folders an automatic backup writes into, in order: each ticked
// location that is not blank and is an existing folder, else the database's
// directory alone.
std::vector<std::string> archiveFolders(const BackupRecord& settings, const std::string& rootPath);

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
