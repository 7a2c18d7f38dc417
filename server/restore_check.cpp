#include "server/restore_check.h"

#include <cerrno>

#include "engine286/file_header_check.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "platform/system_error_text.h"

namespace varnel {
namespace {

std::string byteCount(long long bytes) { return InsertThousandsSeparators(std::to_string(bytes)) + big5(" 位元組"); }

}  // namespace

std::size_t restoreHeadBytes() { return sizeof(dbHeader); }

long long restoreSizeLimit() { return static_cast<long long>(dbMaxFileSize); }

std::string restoreRefusal(const TBackupContents& contents, const std::string& databaseFileName,
                           long long freeBytes) {
  const std::string tooLarge = big5("備份檔裡的檔案超過資料庫 2 GB 的上限.");
  if (contents.pastLimit) return tooLarge;
  // The stored name is outside text: it is compared, never shown.
  if (contents.storedName != databaseFileName) return big5("備份檔裡的檔案不是資料庫 ") + databaseFileName + ".";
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

}  // namespace varnel
