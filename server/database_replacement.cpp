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
  moves.syncFolderOf = [](const std::string& path) { return syncFolderOf(path); };
  return moves;
}

ReplacementOutcome replaceDatabaseFile(const std::string& databaseFile, const std::string& restoredFile,
                                       const std::string& keptFile, const FileMoves& moves) {
  ReplacementOutcome outcome;
  const std::string unchanged = big5(" 資料庫沒有改變.");
  if (int code = moves.rename(databaseFile, keptFile); code != 0) {
    ::unlink(restoredFile.c_str());
    outcome.problem = big5("無法把資料庫改名為 ") + keptFile + ": " + errorReasonText(code) + "." + unchanged;
    return outcome;
  }
  if (int code = moves.rename(restoredFile, databaseFile); code != 0) {
    ::unlink(restoredFile.c_str());
    const std::string failed = big5("無法以修復的檔案取代 ") + databaseFile + ": " + errorReasonText(code) + ".";
    if (moves.rename(keptFile, databaseFile) == 0) {
      outcome.problem = failed + unchanged;
    } else {
      outcome.databaseMissing = true;
      outcome.problem = failed + big5(" 原來的資料庫現在是 ") + keptFile + big5(", 請把它改名為 ") + databaseFile +
                        big5(" 後再執行程式.");
    }
    return outcome;
  }
  outcome.replaced = true;
  if (int code = moves.syncFolderOf(databaseFile); code != 0) {
    outcome.problem = big5("修復的檔案已取代 ") + databaseFile + big5(", 但無法把資料夾寫入磁碟: ") +
                      errorReasonText(code) + ".";
  }
  return outcome;
}

}  // namespace varnel
