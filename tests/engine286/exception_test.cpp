// The engine exception and the texts reportError writes for each class.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "engine286/database.h"

namespace {

// dbCheck(false) must throw a dbException with class 0, no message and argument 0, and write
// nothing to the standard error stream; the FAIL line runs only if it returns.
TEST(EngineException, FailedCheckRaisesClassZeroSilently) {
  testing::internal::CaptureStderr();
  try {
    dbCheck(false);
    FAIL() << "dbCheck(false) returned";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
    EXPECT_EQ(e.getMsg(), nullptr);
    EXPECT_EQ(e.getArg(), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NO_THROW(dbCheck(true));
}

// One row per error class: what reportError is given, the exact text it must write, and whether it
// must throw.
struct ReportCase {
  int errorClass;
  const char* message;
  int argument;
  const char* text;  // written to the standard error stream
  // True when reportError must throw a dbException carrying the same class and argument.
  bool raises;
};

// Test names show the class, not the case's bytes (pointers among them).
void PrintTo(const ReportCase& c, std::ostream* os) { *os << "class " << c.errorClass; }

class ReportError : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportError, WritesItsTextAndRaisesByClass) {
  const ReportCase& c = GetParam();
  dbDatabase db;
  // Holds a copy of the caught exception, so its class and argument are checked after the capture
  // ends.
  std::optional<dbException> raised;
  testing::internal::CaptureStderr();
  try {
    db.reportError(c.errorClass, c.message, c.argument);
  } catch (const dbException& e) {
    raised = e;
  }
  // Compared byte for byte, so texts without a trailing newline (Deadlock, LockRevoked) must be
  // written without one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
  // ASSERT stops the test before the optional is dereferenced when no exception came.
  ASSERT_EQ(raised.has_value(), c.raises);
  if (raised) {
    EXPECT_EQ(raised->getErrCode(), c.errorClass);
    EXPECT_EQ(raised->getArg(), c.argument);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ReportError,
    ::testing::Values(
        ReportCase{dbDatabase::OutOfMemoryError, nullptr, 1000, "Not enough memory: failed to allocate 1000 bytes\n",
                   true},
        ReportCase{dbDatabase::DatabaseOpenError, "msg", 0, "msg\n", false},
        ReportCase{dbDatabase::Deadlock, nullptr, 0, "Deadlock is caused by upgrading shared locks to exclusive",
                   true},
        ReportCase{dbDatabase::LockRevoked, nullptr, 0, "Lock is revoked by some other client", true},
        ReportCase{dbDatabase::DatabaseReadOnly, nullptr, 0, "Attempt to modify readonly database", true},
        ReportCase{dbDatabase::NoError, nullptr, 0, "", false}));

}  // namespace

namespace {

// What keepText last received; calls counts the writes, so each reportError is checked to write
// exactly once. errorClass starts at -1 to tell a missing call.
struct Written {
  int errorClass = -1;
  std::string message;
  int argument = 0;
  std::string text;
  int calls = 0;
};
// keepText receives no context, so it records into this namespace-scope object.
Written written;

void keepText(int errorClass, const char* message, int argument, const char* text) {
  written.errorClass = errorClass;
  // A null message is kept as an empty string, because building a std::string from a null pointer
  // is undefined.
  written.message = message ? message : "";
  written.argument = argument;
  written.text = text;
  written.calls++;
}

// A program that tells its operator in another language takes the texts:
// nothing reaches the standard error stream, and each class still returns or
// raises as without a writer.
TEST(EngineException, AnInstalledWriterTakesTheTextsInPlaceOfTheStandardErrorStream) {
  struct Case {
    int errorClass;
    const char* message;
    int argument;
    const char* text;
    bool raises;
  } cases[] = {
      {dbDatabase::DatabaseOpenError, "Database file is empty", 0, "Database file is empty\n", false},
      {dbDatabase::OutOfMemoryError, nullptr, 1000, "Not enough memory: failed to allocate 1000 bytes\n", true},
      {dbDatabase::QueryError, "Unknown field", 7, "Unknown field in position 7\n", false},
      {dbDatabase::LockRevoked, nullptr, 0, "Lock is revoked by some other client", true},
  };
  // The writer is static, so it stays installed for the whole loop until it is cleared at the end
  // of the test.
  dbDatabase::errorTextWriter = keepText;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared per case so calls counts only this case's write.
    written = Written{};
    dbDatabase db;
    bool raised = false;
    testing::internal::CaptureStderr();
    try {
      db.reportError(c.errorClass, c.message, c.argument);
    } catch (const dbException& e) {
      // Counts only a throw of the expected class, so a throw of another class fails the raises
      // check.
      raised = e.getErrCode() == c.errorClass;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(written.calls, 1);
    EXPECT_EQ(written.errorClass, c.errorClass);
    EXPECT_EQ(written.message, c.message ? c.message : "");
    EXPECT_EQ(written.argument, c.argument);
    EXPECT_EQ(written.text, c.text);
  }
  written = Written{};
  dbDatabase db;
  db.reportError(dbDatabase::FileLimitExceeded);  // writes nothing, with a writer or without
  EXPECT_EQ(written.calls, 0);
  // Clears the static writer so later tests write to the standard error stream again.
  dbDatabase::errorTextWriter = nullptr;
}

}  // namespace
