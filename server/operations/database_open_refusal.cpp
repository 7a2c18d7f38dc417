/*
 * Turns a failed database open into the operator's Big5 message: the engine's recorded failure
 * kind, or the exception it raised, chooses the cause, and faults in the file itself add the
 * advice to set it aside.
 */
#include "server/operations/database_open_refusal.h"

#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"

namespace varnel {

namespace {

const char* const kOpenFailed = "資料庫開啟錯誤.";
// The file is at fault: it is kept aside, not thrown away, for whoever can
// still read something from it.
const char* const kSetItAside = " 請將它移到別處 (不要刪除) 後重新啟動伺服器, 再從備份修復.";

std::string fileOf(const tarvoDatabase& db) {
  // With no file name recorded, the database name plus ".tvo" is shown.
  return db.getFileName().empty() ? db.dbName() + ".tvo" : db.getFileName();
}

}  // namespace

std::string databaseOpenRefusal(const tarvoDatabase& db) {
  std::string file = fileOf(db);
  std::string text = big5(kOpenFailed) + " ";
  switch (db.getOpenFailure()) {
    case dbDatabase::dbFileEmpty:
      return text + file + big5(" 是空檔案 (0 位元組), 裡面的資料已經不見了.") + big5(kSetItAside);
    case dbDatabase::dbFileSizeWrong:
      return text + file + big5(" 已損壞: 檔案長度與檔頭記錄的不符, 可能被截斷了.") + big5(kSetItAside);
    case dbDatabase::dbFileCorrupted:
      return text + file + big5(" 已損壞: 檔頭的內容不正確.") + big5(kSetItAside);
    case dbDatabase::dbFileDamaged:
      return text + file + big5(" 已損壞: 資料內容不一致.") + big5(kSetItAside);
    // Incompatible tables, an unavailable file and a folder that is not local get no set-aside
    // advice.
    case dbDatabase::dbFileIncompatible:
      return text + file + big5(" 的資料表與這個版本的伺服器不相容.");
    case dbDatabase::dbFileUnavailable:
      return text + big5("無法建立或開啟 ") + file + ": " + errorReasonText(db.getOpenFailureCode()) + ".";
    case dbDatabase::dbFolderNotLocal:
      return text + big5("資料庫必須放在本機磁碟上, 這個資料夾不在本機磁碟上.");
    // dbOpened, or any value not listed, falls through to the bare heading.
    case dbDatabase::dbOpened:
      break;
  }
  return big5(kOpenFailed);
}

std::string databaseOpenRefusal(const tarvoDatabase& db, const dbException& raised) {
  std::string file = fileOf(db);
  std::string text = big5(kOpenFailed) + " ";
  // Unwritable is tested before out of space; getArg carries the system error code passed to
  // errorReasonText.
  if (dynamic_cast<const dbFileUnwritable*>(&raised) != nullptr) {
    return text + big5("無法寫入 ") + file + ": " + errorReasonText(raised.getArg()) + ".";
  }
  if (dynamic_cast<const dbOutOfSpace*>(&raised) != nullptr) {
    // FileError means the system refused to grow the file; any other code means the engine's size
    // limit was reached.
    if (raised.getErrCode() == dbDatabase::FileError) {
      return text + big5("無法加大 ") + file + ": " + errorReasonText(raised.getArg()) + ".";
    }
    return text + file + big5(" 已達資料庫檔案的大小上限.");
  }
  // Any other exception is reported as a damaged or foreign file.
  return text + file + big5(" 已損壞, 或不是這個伺服器的資料庫檔案.") + big5(kSetItAside);
}

}  // namespace varnel
