/*
 * Works out where automatic backups are written and which existing one is newest.
 * takeArchiveNumber hands out the rotation number and advances lastBackup, automaticArchiveName
 * and archiveFolders turn that number into paths, and newestArchiveSlot steps back one slot to the
 * archive the last backup wrote. newestDailyArchive looks for that name in each candidate folder
 * and keeps the most recently modified file. Stored paths go through backupFolder first.
 */
#include "server/operations/backup_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/big5_text.h"
#include "server/operations/server_records.h"

namespace varnel {

namespace {

// For example "shop", 2 and onExit give "shop2T.tbf".
std::string archiveFileName(const std::string& databaseName, int number, bool onExit) {
  return databaseName + std::to_string(number) + (onExit ? "T.tbf" : ".tbf");
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int defaultTotalBackup(const std::string& rootPath) {
  // "/data/maindb" gives 3, "/data/main" gives 7; a path shorter than two bytes gives 7.
  return rootPath.size() >= 2 && rootPath.compare(rootPath.size() - 2, 2, "db") == 0 ? 3 : 7;
}

int takeArchiveNumber(BackupRecord& settings) {
  // The stored values come from the file; a count below 1 would divide by zero.
  int total = settings.totalBackup > 0 ? settings.totalBackup : 1;
  // With lastBackup 6 and totalBackup 7 this returns 6 and stores 0. The number is at most 126, so
  // number + 1 still fits the signed byte.
  int number = settings.lastBackup >= 0 && settings.lastBackup < 127 ? settings.lastBackup : 0;
  settings.lastBackup = static_cast<int8_t>((number + 1) % total);
  return number;
}

std::string automaticArchiveName(const std::string& dir, const std::string& databaseName, int number,
                                 bool onExit) {
  return dir + "/" + archiveFileName(databaseName, number, onExit);
}

std::string backupFolder(const char* storedPath) {
  std::string s = trimBlanks(storedPath != nullptr ? storedPath : "");
  // Big5: the byte after a lead byte (0x81 to 0xFE) is a trail byte, and a
  // trail byte may be 0x5C (功 is A5 5C); only a "\" of its own separates.
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char byte = static_cast<unsigned char>(s[i]);
    // A lead byte takes the next byte with it, unread; a lead byte at the very end is left as it
    // is.
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < s.size()) {
      i++;
    } else if (byte == '\\') {
      s[i] = '/';
    }
  }
  return s;
}

std::vector<std::string> archiveFolders(const BackupRecord& settings, const std::string& rootPath) {
  std::vector<std::string> folders;
  std::string path = backupFolder(settings.path);
  std::string path2 = backupFolder(settings.path2);
  if (settings.backupPath && !path.empty() && isDirectory(path)) folders.push_back(path);
  if (settings.backupPath2 && !path2.empty() && isDirectory(path2)) folders.push_back(path2);
  // Falls back to the database's directory when neither location qualifies.
  if (folders.empty()) folders.push_back(rootPath);
  return folders;
}

int newestArchiveSlot(const BackupRecord& settings) {
  // With lastBackup 0 and totalBackup 7 the slot is 6, the one written just before the wrap; a
  // totalBackup of 0 or below gives a negative slot.
  return settings.lastBackup > 0 ? settings.lastBackup - 1 : settings.totalBackup - 1;
}

std::string dailyArchiveName(const std::string& databaseName, int slot) {
  return archiveFileName(databaseName, slot, false);
}

std::string newestDailyArchive(const BackupRecord& settings, const std::string& databaseName,
                               const std::string& rootPath, const std::string& reportedFolder) {
  int slot = newestArchiveSlot(settings);
  if (slot < 0) return "";
  std::vector<std::string> folders =
      reportedFolder.empty() ? archiveFolders(settings, rootPath) : std::vector<std::string>{reportedFolder};
  std::string newest;
  struct timespec newestTime {};
  for (const std::string& folder : folders) {
    std::string candidate = automaticArchiveName(folder, databaseName, slot, false);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Ties on seconds are settled by nanoseconds; on an exact tie the folder found first stays.
    bool newer = newest.empty() || info.st_mtim.tv_sec > newestTime.tv_sec ||
                 (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec > newestTime.tv_nsec);
    if (newer) {
      newest = candidate;
      newestTime = info.st_mtim;
    }
  }
  return newest;
}

}  // namespace varnel
