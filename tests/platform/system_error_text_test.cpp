/*
 * Checks errorReasonText, whose Big5 result is turned into UTF-8 by big5ToUtf8 before each
 * comparison. The common errno values map to fixed Chinese reasons. Zero maps to an unknown-reason
 * text rather than to success. Any other code falls back to systemErrorText together with its
 * number.
 */
#include "platform/system_error_text.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/big5_text.h"

namespace varnel {
namespace {

TEST(ErrorReasonText, ReadsInChineseForTheErrorsAnOperatorMeets) {
  struct Case {
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {EIO, "輸出入錯誤 (磁碟或檔案系統故障)"},
      {ENOSPC, "磁碟空間不足"},
      {EADDRINUSE, "位址已被使用 (可能有另一個程式在使用此 Port)"},
      {EACCES, "沒有存取權限"},
      {ENOENT, "找不到檔案或資料夾"},
  };
  // The streamed code names the failing case in gtest's output, since all the cases share one
  // loop.
  for (const Case& c : cases) EXPECT_EQ(big5ToUtf8(errorReasonText(c.code)), c.reason) << c.code;
}

TEST(ErrorReasonText, NoRecordedReasonNeverReadsAsSuccess) {
  EXPECT_EQ(big5ToUtf8(errorReasonText(0)), "原因不明");
}

TEST(ErrorReasonText, AnUncommonErrorKeepsTheSystemTextAndItsCode) {
  std::string text = big5ToUtf8(errorReasonText(ENOEXEC));
  EXPECT_EQ(text, "系統錯誤 " + std::to_string(ENOEXEC) + " (" + systemErrorText(ENOEXEC) + ")");
  // 99999 is no errno value, so the fallback text that systemErrorText gives for it appears inside
  // the parentheses.
  EXPECT_EQ(big5ToUtf8(errorReasonText(99999)), "系統錯誤 99999 (unknown error code 99999)");
}

}  // namespace
}  // namespace varnel
