/*
 * Builds the Big5 refusal text for an overlong field.
 */
#include "server/operations/text_bounds_check.h"

#include "platform/big5_text.h"
#include "platform/number_format.h"

namespace varnel {

std::string textTooLongMessage(const char* label, size_t bound) {
  std::string most;
  // 32768 gives "32 KB"; 256 gives 128 Chinese or 256 alphanumeric characters.
  if (bound >= 1024 && bound % 1024 == 0) {
    most = std::to_string(bound / 1024) + " KB";
  } else {
    most = InsertThousandsSeparators(std::to_string(bound / 2)) + big5(" 個中文字或 ") +
           InsertThousandsSeparators(std::to_string(bound)) + big5(" 個英數字");
  }
  return big5(label) + big5("太長 (最多 ") + most + ").";
}

}  // namespace varnel
