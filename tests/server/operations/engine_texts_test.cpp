// The engine's texts as the operator reads them: every class the engine
// writes a text for, in Traditional Chinese, with the engine's own words in
// parentheses where they tell more; an open failure is left to the start-up.

#include "server/operations/engine_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "engine286/database.h"

namespace varnel {
namespace {

TEST(EngineTexts, EveryClassIsToldInTheOperatorsLanguage) {
  struct Case {
    int errorClass;
    const char* message;
    int argument;
    std::string said;
  } cases[] = {
      {dbDatabase::QueryError, "Unknown field", 7, "資料庫查詢條件有錯, 在第 7 個字元 (Unknown field)."},
      {dbDatabase::ArithmeticError, "Division by zero", 0, "資料庫查詢的計算錯誤: 除以零."},
      {dbDatabase::ArithmeticError, "Overflow", 0, "資料庫查詢的計算錯誤 (Overflow)."},
      {dbDatabase::IndexOutOfRangeError, nullptr, 12, "資料庫查詢的陣列索引 12 超出範圍."},
      {dbDatabase::DatabaseOpenError, "Database file is empty", 0, ""},
      {dbDatabase::FileError, "Failed to flush database file", EIO,
       "資料庫檔案無法寫入磁碟: 輸出入錯誤 (磁碟或檔案系統故障)."},
      {dbDatabase::FileError, "Failed to extend file", ENOSPC, "資料庫檔案無法加大: 磁碟空間不足."},
      {dbDatabase::FileError, "Failed to read", EACCES, "資料庫檔案讀寫失敗: 沒有存取權限 (Failed to read)."},
      {dbDatabase::OutOfMemoryError, nullptr, 1000, "資料庫檔案空間不足: 無法再配置 1000 位元組."},
      {dbDatabase::Deadlock, nullptr, 0, "資料庫鎖定衝突: 兩個讀取中的要求同時要改成寫入."},
      {dbDatabase::NullReferenceError, nullptr, 0, "資料庫查詢用到空的參照."},
      {dbDatabase::LockRevoked, nullptr, 0, "資料庫的鎖已被另一個使用者取走."},
      {dbDatabase::InconsistentInverseReference, "Product.branch", 0, "資料庫的反向參照不一致 (Product.branch)."},
      {dbDatabase::DatabaseReadOnly, nullptr, 0, "資料庫以唯讀方式開啟, 不能修改."},
      {99, nullptr, 0, "資料庫引擎錯誤 (Something new)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(engineTextForOperator(c.errorClass, c.message, c.argument, "Something new\n"), c.said);
  }
}

// An exception that ends an action or a program: the database file's faults
// in their own words, anything else as the server's fault with its words kept.
TEST(EngineTexts, AnExceptionIsToldInTheOperatorsLanguage) {
  EXPECT_EQ(exceptionTextForOperator(dbFileUnwritable(dbDatabase::FileError, "Failed to flush database file", EIO)),
            "資料庫檔案無法寫入, 請重新啟動伺服器.");
  EXPECT_EQ(exceptionTextForOperator(dbOutOfSpace(dbDatabase::OutOfMemoryError, nullptr, 100)),
            "資料庫空間不足, 無法儲存.");
  EXPECT_EQ(exceptionTextForOperator(dbException(0)), "伺服器發生錯誤 (資料庫引擎的內部檢查失敗).");
  EXPECT_EQ(exceptionTextForOperator(std::runtime_error("the client program file cannot be read")),
            "伺服器發生錯誤 (the client program file cannot be read).");
}

// Installed, the texts reach the standard error stream in the operator's
// words, and nothing of the engine's English beside them.
TEST(EngineTexts, InstalledTheOperatorReadsNoEnglish) {
  showEngineTextsToOperator();
  dbDatabase db;
  testing::internal::CaptureStderr();
  EXPECT_THROW(db.reportError(dbDatabase::OutOfMemoryError, nullptr, 1000), dbException);
  db.reportError(dbDatabase::DatabaseOpenError, "Database file is empty");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "資料庫檔案空間不足: 無法再配置 1000 位元組.\n");
  dbDatabase::errorTextWriter = nullptr;
}

}  // namespace
}  // namespace varnel
