#pragma once
// Puts a restored database file in place of the database file, keeping the
// replaced one beside it under a fixed name (one such copy: the next restore
// replaces it), so that no restore can lose a database. Both moves are
// renames within the database's folder, so neither copies a byte nor needs
// room; a failed move puts back what the one before it did, and the outcome
// says what happened, in the operator's language (Big5).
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
  std::function<int(const std::string& path)> syncFolderOf;  // makes the renames in path's folder durable
};
FileMoves systemFileMoves();

struct ReplacementOutcome {
  bool replaced = false;         // the restored file is now the database file
  bool databaseMissing = false;  // no file has the database's name: the replaced one is at keptFile
  std::string problem;           // what went wrong (Big5, whole sentences); "" when nothing did
};

// Moves databaseFile to keptFile, then restoredFile to databaseFile, then
// syncs the folder. restoredFile never stays behind under its own name.
ReplacementOutcome replaceDatabaseFile(const std::string& databaseFile, const std::string& restoredFile,
                                       const std::string& keptFile, const FileMoves& moves = systemFileMoves());

}  // namespace varnel
