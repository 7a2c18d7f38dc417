/*
 * Carries out the replacement with moves that can be swapped in: systemFileMoves wraps rename,
 * link and the folder sync, and each returns 0 or errno. replaceDatabaseFile tries the hard-link
 * way first and hands over to replaceByTwoRenames only when the link fails. Each message is built
 * from Big5 fragments and errorReasonText. The folder is synced only once the restored file holds
 * the database's name.
 */
#include "server/database_replacement.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/backup_volumes.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"

namespace varnel {

FileMoves systemFileMoves() {
  FileMoves moves;
  moves.rename = [](const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  moves.link = [](const std::string& existing, const std::string& newName) {
    return ::link(existing.c_str(), newName.c_str()) == 0 ? 0 : errno;
  };
  moves.syncFolderOf = [](const std::string& path) { return syncFolderOf(path); };
  return moves;
}

namespace {

const char* const kUnchanged = " 資料庫沒有改變.";

std::string notReplacedText(const std::string& databaseFile, int code) {
  return big5("無法以修復的檔案取代 ") + databaseFile + ": " + errorReasonText(code) + ".";
}

// The way for a folder without hard links: the database moves aside first,
// and until the restored file has moved in, no file has its name.
ReplacementOutcome replaceByTwoRenames(const std::string& databaseFile, const std::string& restoredFile,
                                       const std::string& keptFile, const FileMoves& moves) {
  ReplacementOutcome outcome;
  // Nothing has moved yet when this fails, so only the restored file is removed and the database
  // is reported unchanged.
  if (int code = moves.rename(databaseFile, keptFile); code != 0) {
    ::unlink(restoredFile.c_str());
    outcome.problem = big5("無法把資料庫改名為 ") + keptFile + ": " + errorReasonText(code) + "." + big5(kUnchanged);
    return outcome;
  }
  if (int code = moves.rename(restoredFile, databaseFile); code != 0) {
    ::unlink(restoredFile.c_str());
    const std::string failed = notReplacedText(databaseFile, code);
    // This moves the database back under its own name. If that also fails, databaseMissing tells
    // the caller the database now sits at keptFile.
    if (moves.rename(keptFile, databaseFile) == 0) {
      outcome.problem = failed + big5(kUnchanged);
    } else {
      outcome.databaseMissing = true;
      outcome.problem = failed + big5(" 原來的資料庫現在是 ") + keptFile + big5(", 請把它改名為 ") + databaseFile +
                        big5(" 後再執行程式.");
    }
    return outcome;
  }
  outcome.replaced = true;
  outcome.keptAt = keptFile;
  return outcome;
}

}  // namespace

ReplacementOutcome replaceDatabaseFile(const std::string& databaseFile, const std::string& restoredFile,
                                       const std::string& keptFile, const FileMoves& moves) {
  ReplacementOutcome outcome;
  // For example, keptFile "db.old" is linked as "db.old.new", which lies in the same folder.
  const std::string linked = keptFile + ".new";
  ::unlink(linked.c_str());  // left by a restore that stopped midway
  // Any link error, whatever its cause, leads to the two-rename way.
  if (moves.link(databaseFile, linked) != 0) {
    outcome = replaceByTwoRenames(databaseFile, restoredFile, keptFile, moves);
  } else if (int code = moves.rename(restoredFile, databaseFile); code != 0) {
    ::unlink(restoredFile.c_str());
    ::unlink(linked.c_str());
    outcome.problem = notReplacedText(databaseFile, code) + big5(kUnchanged);
    return outcome;
  } else {
    // The replaced file is now only under the link's name.
    outcome.replaced = true;
    outcome.keptAt = keptFile;
    // A failure here still leaves the restore done: replaced stays true, and keptAt points at the
    // link's name.
    if (int code = moves.rename(linked, keptFile); code != 0) {
      outcome.keptAt = linked;
      outcome.problem = big5("修復的檔案已取代 ") + databaseFile + big5(", 但被取代的資料庫無法改名為 ") + keptFile +
                        ": " + errorReasonText(code) + ".";
    }
  }
  if (!outcome.replaced) return outcome;
  // A sync failure is appended to any earlier problem, separated by a space.
  if (int code = moves.syncFolderOf(databaseFile); code != 0) {
    if (!outcome.problem.empty()) outcome.problem += " ";
    outcome.problem += big5("修復的檔案已取代 ") + databaseFile + big5(", 但無法把資料夾寫入磁碟: ") +
                       errorReasonText(code) + ".";
  }
  return outcome;
}

}  // namespace varnel
