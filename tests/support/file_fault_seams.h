#pragma once
// The database file failing as a failing or a full disk makes it fail, on
// cue, through the engine's seams: while a FileFaultSeams lives (or with
// failCommitsForSpace as dbDatabase::crashPointHook and failingDataSync as
// MappedFile::dataSyncHook), set how many of the next commits find no room
// for their batch (dbOutOfSpace where a commit may need the file to grow), or
// how many of the next flushes to disk fail with EIO.

#include <atomic>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "engine286/database.h"
#include "engine286/exception.h"
#include "platform/mapped_file.h"

namespace varnel::test {

inline std::atomic<int> commitsToFailForSpace{0};
inline void failCommitsForSpace(const char* point) {
  if (std::strcmp(point, "commit.reserved") != 0) return;
  for (int left = commitsToFailForSpace.load(); left > 0;) {
    if (commitsToFailForSpace.compare_exchange_weak(left, left - 1)) {
      throw dbOutOfSpace(dbDatabase::FileError, "Failed to extend file", ENOSPC);
    }
  }
}

inline std::atomic<int> syncsToFail{0};
inline int failingDataSync(int fd) {
  for (int left = syncsToFail.load(); left > 0;) {
    if (syncsToFail.compare_exchange_weak(left, left - 1)) {
      errno = EIO;
      return -1;
    }
  }
  return ::fdatasync(fd);
}

// Installs both seams, none failing yet; on destruction removes them, with
// whatever was left to fail.
struct FileFaultSeams {
  FileFaultSeams() {
    MappedFile::dataSyncHook = &failingDataSync;
    dbDatabase::crashPointHook = &failCommitsForSpace;
  }
  ~FileFaultSeams() {
    MappedFile::dataSyncHook = nullptr;
    dbDatabase::crashPointHook = nullptr;
    syncsToFail = 0;
    commitsToFailForSpace = 0;
  }
  FileFaultSeams(const FileFaultSeams&) = delete;
  FileFaultSeams& operator=(const FileFaultSeams&) = delete;
};

}  // namespace varnel::test
