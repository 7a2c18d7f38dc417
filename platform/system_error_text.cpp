/*
 * Turns an errno value into text in two ways. The first is the system's own message, bounded in
 * length and with a fallback for codes the system has no text for. The second is a Traditional
 * Chinese reason from a fixed table, converted to Big5, which falls back to the system's message
 * for codes not in the table.
 */
#include "system_error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/big5_text.h"

namespace varnel {

std::string systemErrorText(int code) {
  char buf[257];
  // GNU strerror_r: returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // glibc writes "Unknown error N" for codes it has no text for; both that case and a null result
  // become, for example, "unknown error code 9999".
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
    std::snprintf(buf, sizeof buf, "unknown error code %u", static_cast<unsigned>(code));
    return buf;
  }
  std::string result(text);
  // The text is cut at 256 bytes to keep the bound the header states.
  if (result.size() > 256) result.resize(256);
  return result;
}

namespace {

// The errors a server's files, folders and sockets meet in practice.
const char* reasonOf(int code) {
  // These texts are UTF-8 and reach callers only through big5() in errorReasonText, and a null
  // return means the code has no entry. Code 0 has its own entry, so it never falls through to the
  // system's "Success".
  switch (code) {
    case 0: return "原因不明";
    case EIO: return "輸出入錯誤 (磁碟或檔案系統故障)";
    case ENOSPC: return "磁碟空間不足";
    case EDQUOT: return "超過磁碟配額";
    case EFBIG: return "檔案太大";
    case EROFS: return "磁碟為唯讀";
    case EACCES: return "沒有存取權限";
    case EPERM: return "不允許此操作";
    case ENOENT: return "找不到檔案或資料夾";
    case ENOTDIR: return "路徑中有一項不是資料夾";
    case EISDIR: return "這是資料夾, 不是檔案";
    case EEXIST: return "檔案已存在";
    case ENAMETOOLONG: return "檔名太長";
    case EMFILE: return "程式開啟的檔案太多";
    case ENFILE: return "系統開啟的檔案太多";
    case ENOMEM: return "記憶體不足";
    case EBUSY: return "裝置或資源忙碌中";
    // On Linux EWOULDBLOCK equals EAGAIN, so this case covers both.
    case EWOULDBLOCK: return "資源暫時無法使用";
    case EINVAL: return "參數無效";
    case EADDRINUSE: return "位址已被使用 (可能有另一個程式在使用此 Port)";
    case EADDRNOTAVAIL: return "這部電腦沒有此位址";
    case ECONNREFUSED: return "連線被拒絕";
    case ECONNRESET: return "連線被對方重設";
    case ETIMEDOUT: return "連線逾時";
    case ENETUNREACH: return "無法連到網路";
    case EHOSTUNREACH: return "無法連到主機";
    case EPIPE: return "連線已中斷";
    default: return nullptr;
  }
}

}  // namespace

std::string errorReasonText(int code) {
  if (const char* reason = reasonOf(code)) return big5(reason);
  // Only the prefix goes through big5(); the decimal code and the system's text are appended as
  // they are, followed by the closing parenthesis.
  return big5("系統錯誤 ") + std::to_string(code) + " (" + systemErrorText(code) + ")";
}

}  // namespace varnel
