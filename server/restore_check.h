#pragma once
// Whether the file in a backup archive may replace the database, decided
// before the database is closed for it, so that a refused restore leaves the
// program serving the database it had. The archive must hold one file (the
// archive reader takes one gzip stream and nothing after it) that is the
// database file of this program: stored under the database file's own name,
// with a sound header of our engine that names its real size
// (engine286/file_header_check.h), within the engine's file limit, and with
// room for it in the folder it goes to. Extracted there, the file must then
// pass, opened apart, every check the server's start-up runs on the database
// it serves (tarvoDatabase::openForService), so that the program started on
// it again can serve it.
//
// The database a restore replaces is kept beside it, renamed to
// keptDatabaseFileName: it takes no room of its own, so the free space asked
// for is the extracted file's.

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

// The reason (Big5) why the archive could not be extracted beside the
// database: the new file could not be written (systemError, a full disk
// above all).
std::string extractionRefusal(int systemError);

// The name (no folder) under which a restore keeps the database it replaces.
std::string keptDatabaseFileName(const std::string& databaseName);

// The reason (Big5) why the replaced database could not be kept at
// keptFile (something that is not a file is there); "" when it can.
std::string keptFileRefusal(const std::string& keptFile);

// Opens extractedFile apart, as the start-up opens the served database, and
// closes it again: the reason (Big5) why the program could not serve it, or
// "" when it could. Meanwhile the served database stays open and serving.
// REQUIRES: the calling thread may attach to a database of its own.
std::string extractedDatabaseRefusal(const std::string& extractedFile, const std::string& databaseName);

}  // namespace varnel
