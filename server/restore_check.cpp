/*
 * Turns each stage of a restore into a Big5 refusal text, or "" when that stage lets the restore
 * go on. restoreRefusal judges the archived file before extraction: its size limit, its stored
 * name, its engine header and the folder's free space. keptFileRefusal checks the place where the
 * replaced database will be kept. extractedDatabaseRefusal opens the extracted copy apart, as
 * start-up would. The remaining functions map a system error number to text.
 */
#include "server/restore_check.h"

#include <cerrno>
#include <filesystem>

#include "engine286/file_header_check.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "platform/system_error_text.h"

namespace varnel {
namespace {

// The count with thousands separators inserted, followed by a bytes unit.
std::string byteCount(long long bytes) { return InsertThousandsSeparators(std::to_string(bytes)) + big5(" 位元組"); }

}  // namespace

std::size_t restoreHeadBytes() { return sizeof(dbHeader); }

long long restoreSizeLimit() { return static_cast<long long>(dbMaxFileSize); }

std::string restoreRefusal(const TBackupContents& contents, const std::string& databaseFileName,
                           long long freeBytes) {
  const std::string tooLarge = big5("備份檔裡的檔案超過資料庫 2 GB 的上限.");
  // Checked before the name and the header, so a file that ran past the limit gets the same text
  // as a header naming a size that is too large.
  if (contents.pastLimit) return tooLarge;
  // The stored name is outside text: it is compared, never shown.
  if (contents.storedName != databaseFileName) return big5("備份檔裡的檔案不是資料庫 ") + databaseFileName + ".";
  // The header check gets the file's real size, so a header naming any other size reports
  // sizeMismatch. The last three problems share one text: the file is not this system's database.
  switch (checkDatabaseHeader(contents.head.data(), contents.head.size(), static_cast<uint64_t>(contents.size))) {
    case dbHeaderProblem::none:
      break;
    case dbHeaderProblem::tooLarge:
      return tooLarge;
    case dbHeaderProblem::invalidRoot:
      return big5("備份檔裡的資料庫已損壞.");
    case dbHeaderProblem::sizeMismatch:
      return big5("備份檔裡的資料庫不完整.");
    case dbHeaderProblem::tooSmall:
    case dbHeaderProblem::wrongFormat:
    case dbHeaderProblem::notInitialized:
      return big5("備份檔裡的 ") + databaseFileName + big5(" 不是本系統的資料庫.");
  }
  // With freeBytes -1 (unknown) the check is skipped. Equal sizes pass: for a 100-byte file, 100
  // free bytes pass and 99 are refused.
  if (freeBytes >= 0 && contents.size > freeBytes) {
    return big5("磁碟空間不足: 資料庫需要 ") + byteCount(contents.size) + big5(", 資料夾只剩 ") + byteCount(freeBytes) +
           ".";
  }
  return "";
}

std::string unreadableArchiveRefusal(int systemError) {
  switch (systemError) {
    case 0:
      return big5("備份檔已損壞或不完整.");
    case ENOENT:
      return big5("備份檔不存在.");
    case EACCES:
    case EPERM:
      return big5("沒有權限讀取備份檔.");
    case EIO:
      return big5("讀取備份檔時磁碟發生錯誤.");
    case ENOMEM:
      return big5("記憶體不足, 無法讀取備份檔.");
    default:
      return big5("無法讀取備份檔: ") + errorReasonText(systemError) + ".";
  }
}

std::string extractionRefusal(int systemError) {
  return big5("無法把備份檔解壓到資料庫的資料夾: ") + errorReasonText(systemError) + ".";
}

// For example, "stock" gives "stock.before-restore.tvo".
std::string keptDatabaseFileName(const std::string& databaseName) { return databaseName + ".before-restore.tvo"; }

std::string keptFileRefusal(const std::string& keptFile) {
  std::error_code error;
  // symlink_status looks at a link itself, not at its target, so a symbolic link at keptFile is
  // refused. A status error or nothing there gives "".
  const auto status = std::filesystem::symlink_status(keptFile, error);
  if (error || status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::regular) {
    return "";
  }
  return big5("無法保留被取代的資料庫: ") + keptFile + big5(" 不是一般檔案.");
}

std::string extractedDatabaseRefusal(const std::string& extractedFile, const std::string& databaseName) {
  const std::string damaged = big5("備份檔裡的資料庫已損壞.");
  tarvoDatabase apart;
  bool opened = false;
  try {
    opened = apart.openForService(databaseName.c_str(), extractedFile.c_str());
  } catch (const dbException&) {
    // Past the whole-file check, only a stored table the engine cannot read.
    return damaged;
  }
  // Open failures not named below are reported as a damaged database.
  if (!opened) {
    switch (apart.getOpenFailure()) {
      case dbDatabase::dbFileIncompatible:
        return big5("備份檔裡的資料庫與這個版本的伺服器不相容.");
      case dbDatabase::dbFileUnavailable:
        return big5("無法開啟解壓的資料庫: ") + errorReasonText(apart.getOpenFailureCode()) + ".";
      case dbDatabase::dbFolderNotLocal:
        return big5("資料庫必須放在本機磁碟上, 這個資料夾不在本機磁碟上.");
      default:
        return damaged;
    }
  }
  apart.close();
  return "";
}

}  // namespace varnel
