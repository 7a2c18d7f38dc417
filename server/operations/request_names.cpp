/*
 * Builds the text the server log gives a request. nameOf maps a request code to its Chinese name,
 * and requestLogName converts that name to Big5 and appends the record kind when one is given.
 * kindOf reads that kind from the payload's start and returns an empty view on a malformed payload
 * instead of throwing.
 */
#include "server/operations/request_names.h"

#include "platform/big5_text.h"
#include "protocol/protocol_error.h"
#include "protocol/request_codes.h"
#include "server/operations/log_text.h"

namespace varnel {

namespace {

// Longer than any kind a client sends ("ProductCategory", "EmpMsgCheck").
constexpr size_t kLongestLoggedKind = 32;

const char* nameOf(int32_t code) {
  switch (code) {
    case protocol::kClientProgram: return "下載用戶端程式";
    case protocol::kLogin: return "登入";
    case protocol::kBackupFile: return "下載備份檔";
    case protocol::kGet: return "讀取";
    case protocol::kInsert: return "新增";
    case protocol::kUpdate: return "修改";
    case protocol::kDelete: return "刪除或作廢";
    case protocol::kList: return "列表";
    case protocol::kReport: return "報表";
    case protocol::kLogout: return "登出";
    default: return nullptr;
  }
}

}  // namespace

std::string requestLogName(int32_t code, std::string_view kind) {
  const char* name = nameOf(code);
  // An unknown code such as 42 becomes the unknown-request text followed by "42".
  std::string text = name != nullptr ? big5(name) : big5("未知的請求 ") + std::to_string(code);
  if (!kind.empty()) {
    // The peer's kind is cut to 32 bytes before it is sanitized.
    text += " (" + sanitizeLogText(kind.substr(0, kLongestLoggedKind)) + ")";
  }
  return text;
}

std::string_view kindOf(PayloadReader payloadStart) {
  try {
    return payloadStart.getText();
  } catch (const ProtocolError&) {
    return {};
  }
}

}  // namespace varnel
