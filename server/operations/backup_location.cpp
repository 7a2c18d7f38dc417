#include "server/operations/backup_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "server/operations/server_records.h"

namespace varnel {

namespace {

std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t");
  s = s.substr(begin, end - begin + 1);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int newestArchiveSlot(const BackupRecord& settings) {
  return settings.lastBackup > 0 ? settings.lastBackup - 1 : settings.totalBackup - 1;
}

std::string dailyArchiveName(const std::string& databaseName, int slot) {
  return databaseName + std::to_string(slot) + ".tbf";
}

std::string newestDailyArchive(const BackupRecord& settings, const std::string& databaseName,
                               const std::string& rootPath, const std::string& reportedFolder) {
  int slot = newestArchiveSlot(settings);
  if (slot < 0) return "";
  std::string name = dailyArchiveName(databaseName, slot);
  std::vector<std::string> folders;
  if (!reportedFolder.empty()) {
    folders.push_back(reportedFolder);
  } else {
    std::string path = trimmed(settings.path);
    std::string path2 = trimmed(settings.path2);
    if (settings.backupPath && !path.empty() && isDirectory(path)) folders.push_back(path);
    if (settings.backupPath2 && !path2.empty() && isDirectory(path2)) folders.push_back(path2);
    if (folders.empty()) folders.push_back(rootPath);
  }
  std::string newest;
  struct timespec newestTime {};
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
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
