#pragma once
// Whether the file in a backup archive may replace the database, decided
// before the database is closed for it, so that a refused restore leaves the
// program serving the database it had. The archive must hold one file (the
// archive reader takes one gzip stream and nothing after it) that is the
// database file of this program: stored under the database file's own name,
// with a sound header of our engine that names its real size
// (engine286/file_header_check.h), within the engine's file limit, and with
// room for it in the folder it goes to.

#include <string>

#include "platform/backup_archive.h"

namespace varnel {

// How much of the archived file the check needs to see: its header.
std::size_t restoreHeadBytes();
// The largest file worth reading through: the engine's file limit.
long long restoreSizeLimit();

// The reason (Big5, to follow "修復失敗. ") why contents may not replace the
// database file named databaseFileName (no folder), or "" when it may.
// freeBytes: the free space of the database's folder; -1 when unknown, and
// then the write itself finds a full disk.
std::string restoreRefusal(const TBackupContents& contents, const std::string& databaseFileName,
                           long long freeBytes);

// The reason (Big5, to follow "修復失敗. ") why an archive could not be read
// through: systemError is the archive's LastSystemError(), 0 when the archive
// itself is damaged or cut short.
std::string unreadableArchiveRefusal(int systemError);

}  // namespace varnel
