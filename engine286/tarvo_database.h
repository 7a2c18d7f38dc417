#pragma once
// The system's database: its file lives in the working directory, which must be
// on a local file system, and the directory and name are kept for the backups.

#include <functional>
#include <string>

#include "engine286/database.h"

class tarvoDatabase : public dbDatabase {
 public:
  using FileSystemCheck = std::function<bool(const std::string& directory)>;

  explicit tarvoDatabase(int accessType = dbAllAccess, size_t initSize = 0x100000, size_t extensionQuantum = 0x400000,
                         size_t initIndexSize = 0x10000, int nThreads = 1);

  // Records the working directory on first use (false, with nothing created and
  // no text, when it is not on a local file system or cannot be read), then
  // opens "<name>.tvo" there unless a file name is given.
  bool open(const char* name, const char* fileName = nullptr, unsigned lockWaitTimeout = dbWaitForever,
            unsigned commitDelay = 0);
  // Opens a file the way the server opens the database it serves: stored
  // columns the record types no longer name may be dropped, and the file is
  // checked whole first (setDamageCheck), so that a damaged file is refused
  // (dbFileDamaged, or dbFileIncompatible) with nothing written into it.
  // Used for the served file and for a file that is to replace it, opened
  // apart in an object of its own while the served one stays open.
  bool openForService(const char* name, const char* fileName = nullptr);
  // Sets the database file's last-write time to now.
  void touchFile();

  const std::string& rootPath() const { return rootPath_; }
  const std::string& dbName() const { return dbName_; }

  // Replaces the local-file-system test (tests simulate a network mount).
  void setFileSystemCheck(FileSystemCheck check) { fileSystemCheck_ = std::move(check); }

 private:
  std::string rootPath_;  // the working directory at the first open; kept afterwards
  std::string dbName_;    // the name given to open
  FileSystemCheck fileSystemCheck_;
};
