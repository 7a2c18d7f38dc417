#pragma once
// Puts a restored database file in place of the database file, keeping the
// replaced one beside it under a fixed name (one such copy: the next restore
// replaces it), so that no restore can lose a database. The replaced file
// first gets a second name (a hard link), then the restored one is renamed
// over the database's name, which replaces it in one step: at every moment,
// a crash included, a file has the database's name. Only where the folder
// takes no hard link is the database renamed aside before the restored file
// moves in. Nothing copies a byte or needs room; a failed move puts back
// what the one before it did, and the outcome says what happened, in the
// operator's language (Big5).
//
// REQUIRES: nothing has either database open; the three files lie in one
// folder.

#include <functional>
#include <string>

namespace varnel {

// The file system's operations the replacement uses, so that a test can make
// one fail; each returns 0 or the system's error code.
struct FileMoves {
  std::function<int(const std::string& from, const std::string& to)> rename;
  std::function<int(const std::string& existing, const std::string& newName)> link;
  std::function<int(const std::string& path)> syncFolderOf;  // makes the renames in path's folder durable
};
FileMoves systemFileMoves();

struct ReplacementOutcome {
  bool replaced = false;         // the restored file is now the database file
  bool databaseMissing = false;  // no file has the database's name: the replaced one is at keptFile
  std::string problem;           // what went wrong (Big5, whole sentences); "" when nothing did
  std::string keptAt;            // where the replaced database now is, once replaced
};

// Links databaseFile as keptFile + ".new", renames restoredFile to
// databaseFile and that link to keptFile, then syncs the folder. Where no
// link can be made: renames databaseFile to keptFile, then restoredFile to
// databaseFile. restoredFile never stays behind under its own name.
ReplacementOutcome replaceDatabaseFile(const std::string& databaseFile, const std::string& restoredFile,
                                       const std::string& keptFile, const FileMoves& moves = systemFileMoves());

}  // namespace varnel
