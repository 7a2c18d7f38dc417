#include "engine286/tarvo_database.h"

#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/local_filesystem.h"

namespace {

// The working directory, whatever its length; empty when it cannot be read
// (for example when it has been removed).
std::string currentDirectory() {
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

tarvoDatabase::tarvoDatabase(int accessType, size_t initSize, size_t extensionQuantum, size_t initIndexSize,
                             int nThreads)
    : dbDatabase(accessType, initSize, extensionQuantum, initIndexSize, nThreads),
      fileSystemCheck_(varnel::isLocalFilesystem) {}

bool tarvoDatabase::open(const char* name, const char* fileName, unsigned lockWaitTimeout, unsigned commitDelay) {
  // The user's conventions for everything but numbers: data is always parsed
  // and printed with the "C" numeric rules.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  if (rootPath_.empty()) {
    std::string directory = currentDirectory();
    if (directory.empty()) {
      setOpenFailure(dbFileUnavailable, ENOENT);
      return false;
    }
    if (!fileSystemCheck_(directory)) {
      setOpenFailure(dbFolderNotLocal);
      return false;
    }
    rootPath_ = directory;
  }
  dbName_ = name;
  return dbDatabase::open(name, fileName, lockWaitTimeout, commitDelay);
}

bool tarvoDatabase::openForService(const char* name, const char* fileName) {
  setAllowDroppingColumns(true);
  setDamageCheck(true);
  return open(name, fileName);
}

void tarvoDatabase::touchFile() {
  std::string path = getFileName();
  if (path.empty()) path = dbName_ + ".tvo";
  if (!path.empty() && path[0] != '/') path = rootPath_ + "/" + path;
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}
