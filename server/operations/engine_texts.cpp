/*
 * Turns the engine's error reports into one line each for the operator. showEngineTextsToOperator
 * points the engine's writer at writeForOperator, which asks engineTextForOperator for the line
 * and writes it to standard error, or writes nothing when the line is empty. engineTextForOperator
 * chooses the line by error class and uses knownMessage to replace a matching engine message with
 * its translation. It adds the engine's own words in parentheses through inParentheses only when
 * there is no translation. exceptionTextForOperator does the same for exceptions that end an
 * action.
 */
#include "server/operations/engine_texts.h"

#include <cstdio>
#include <cstring>

#include "engine286/database.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "server/operations/stored_space.h"
#include "server/operations/unwritable_file.h"

namespace varnel {

namespace {

// The engine's messages that say one known thing, and what they say.
struct KnownMessage {
  const char* engine;
  const char* said;  // UTF-8
};
constexpr KnownMessage kKnownMessages[] = {
    {"Division by zero", "除以零"},
    {"Raise zero to negative power", "零的負數次方"},
    {"Failed to flush database file", "資料庫檔案無法寫入磁碟"},
    {"Failed to extend file", "資料庫檔案無法加大"},
};

// Only an exact match counts: null, or a message that differs by one character, gets nullptr and
// is then shown in parentheses.
const char* knownMessage(const char* message) {
  if (message == nullptr) return nullptr;
  for (const KnownMessage& known : kKnownMessages) {
    if (std::strcmp(known.engine, message) == 0) return known.said;
  }
  return nullptr;
}

// The engine's words, when they say more than the line: " (words)".
std::string inParentheses(const char* message) {
  // A translated message is already part of the line, so its English is not repeated; null and
  // empty add nothing.
  if (message == nullptr || *message == '\0' || knownMessage(message) != nullptr) return "";
  return std::string(" (") + message + ")";
}

// When the Big5 reason text does not convert, systemErrorText for the same code is used instead.
std::string reasonOf(int code) {
  try {
    return big5ToUtf8(errorReasonText(code));
  } catch (const TextConversionError&) {
    return systemErrorText(code);
  }
}

void writeForOperator(int errorClass, const char* message, int argument, const char* text) {
  std::string line = engineTextForOperator(errorClass, message, argument, text ? text : "");
  if (line.empty()) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

std::string engineTextForOperator(int errorClass, const char* message, int argument, const std::string& text) {
  const char* known = knownMessage(message);
  switch (errorClass) {
    case dbDatabase::QueryError:
      return "資料庫查詢條件有錯, 在第 " + std::to_string(argument) + " 個字元" + inParentheses(message) + ".";
    case dbDatabase::ArithmeticError:
      // For example, "Division by zero" gives the line ending ": 除以零." with no parentheses, and an
      // unknown message gives its words in parentheses.
      return std::string("資料庫查詢的計算錯誤") + (known ? std::string(": ") + known : inParentheses(message)) + ".";
    case dbDatabase::IndexOutOfRangeError:
      return "資料庫查詢的陣列索引 " + std::to_string(argument) + " 超出範圍.";
    case dbDatabase::DatabaseOpenError:
      return "";  // the start-up's refusal says it
    case dbDatabase::FileError:
      return std::string(known ? known : "資料庫檔案讀寫失敗") + ": " + reasonOf(argument) + inParentheses(message) +
             ".";
    case dbDatabase::OutOfMemoryError:
      return "資料庫檔案空間不足: 無法再配置 " + std::to_string(argument) + " 位元組.";
    case dbDatabase::Deadlock:
      return "資料庫鎖定衝突: 兩個讀取中的要求同時要改成寫入.";
    case dbDatabase::NullReferenceError:
      return "資料庫查詢用到空的參照.";
    case dbDatabase::LockRevoked:
      return "資料庫的鎖已被另一個使用者取走.";
    case dbDatabase::InconsistentInverseReference:
      return "資料庫的反向參照不一致" + inParentheses(message) + ".";
    case dbDatabase::DatabaseReadOnly:
      return "資料庫以唯讀方式開啟, 不能修改.";
    default:
      break;
  }
  // A class this table does not know: the engine's words, marked as its own.
  std::string words = text;
  while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.pop_back();
  return words.empty() ? "" : "資料庫引擎錯誤 (" + words + ").";
}

std::string exceptionTextForOperator(const std::exception& e) {
  if (dynamic_cast<const dbFileUnwritable*>(&e) != nullptr) return kFileUnwritableText;
  if (dynamic_cast<const dbOutOfSpace*>(&e) != nullptr) return kNoSpaceText;
  auto* engine = dynamic_cast<const dbException*>(&e);
  // An engine exception with no message of its own is reported as a failed internal check, not
  // with what().
  const char* words = engine != nullptr && engine->getMsg() == nullptr ? "資料庫引擎的內部檢查失敗" : e.what();
  return std::string("伺服器發生錯誤") + (words && *words ? std::string(" (") + words + ")" : "") + ".";
}

void showEngineTextsToOperator() { dbDatabase::errorTextWriter = writeForOperator; }

}  // namespace varnel
