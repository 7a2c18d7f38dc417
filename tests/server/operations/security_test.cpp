// The security pieces the handlers rest on: password hashes, the legacy
// clear-text rule, log-text sanitizing and the administrator password setting.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/big5_text.h"
#include "server/operations/admin_password.h"
#include "server/operations/log_text.h"
#include "server/operations/password_hash.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel;

// Each test hashes with 1000 iterations, and TearDown puts the default back, so a changed count
// never reaches another test.
class PasswordHash : public ::testing::Test {
 protected:
  void SetUp() override { setPasswordIterations(1000); }
  void TearDown() override { setPasswordIterations(kDefaultPasswordIterations); }
  test::TempDir dir;
};

// The stored form begins with the scheme and the count and holds no clear text. Only the exact
// password matches: case, empty input, and the stored text itself given as a password all fail.
TEST_F(PasswordHash, HashCarriesSchemeAndCountAndVerifies) {
  std::string stored = hashPassword("secret");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u) << stored;
  EXPECT_TRUE(isPasswordHash(stored));
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  PasswordCheck right = verifyPassword(stored, "secret");
  EXPECT_TRUE(right.matches);
  EXPECT_FALSE(right.needsRehash);
  EXPECT_FALSE(verifyPassword(stored, "Secret").matches);
  EXPECT_FALSE(verifyPassword(stored, "").matches);
  EXPECT_FALSE(verifyPassword(stored, stored).matches);
}

// Each call draws a new salt, so two hashes of one password differ. Verification reads the count
// from the stored text, so a hash made at 1000 still verifies after the count is set to 2000.
TEST_F(PasswordHash, SaltMakesEveryHashDifferentAndTheStoredCountIsUsed) {
  std::string a = hashPassword("same");
  std::string b = hashPassword("same");
  EXPECT_NE(a, b);
  // Raising the count for new hashes keeps the old ones valid.
  setPasswordIterations(2000);
  EXPECT_TRUE(verifyPassword(a, "same").matches);
  EXPECT_EQ(hashPassword("same").rfind("pbkdf2-sha256$2000$", 0), 0u);
}

// A count of 0 is refused with std::invalid_argument.
TEST_F(PasswordHash, DefaultCountIsOneHundredThousand) {
  setPasswordIterations(kDefaultPasswordIterations);
  EXPECT_EQ(passwordIterations(), 100000);
  EXPECT_THROW(setPasswordIterations(0), std::invalid_argument);
}

// A stored text that is not a well-formed hash is compared as clear text, byte for byte. A
// different case, a trailing space or a missing letter breaks the match, while empty equals empty
// and the Big5 bytes compare as they are. Each match asks for a rehash; a mismatch does not.
TEST_F(PasswordHash, LegacyClearTextMatchesByteForByteAndAsksForARehash) {
  struct Case {
    std::string stored, given;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"QUILT", "QUILT", true},         {"QUILT", "quilt", false},  {"QUILT", "QUILT ", false},
      {"QUILT", "QUIL", false},         {"", "", true},             {"\xA4\xA4\xA4\xE5", "\xA4\xA4\xA4\xE5", true},
      {"pbkdf2-sha256$x", "pbkdf2-sha256$x", true},  // malformed hash form: a clear text
  };
  for (const Case& c : cases) {
    PasswordCheck check = verifyPassword(c.stored, c.given);
    EXPECT_EQ(check.matches, c.matches) << c.stored << " / " << c.given;
    EXPECT_EQ(check.needsRehash, c.matches) << c.stored;
  }
}

// Refused forms: an empty, zero, negative or oversized count; a one-character or non-hex salt; a
// digest two characters short; another scheme name; and a good hash cut by one character.
TEST_F(PasswordHash, MalformedHashTextsAreNotHashes) {
  std::string good = hashPassword("x");
  std::vector<std::string> bad = {
      "pbkdf2-sha256$$00$" + std::string(64, '0'),
      "pbkdf2-sha256$0$00$" + std::string(64, '0'),
      "pbkdf2-sha256$-5$00$" + std::string(64, '0'),
      "pbkdf2-sha256$99999999999$00$" + std::string(64, '0'),
      "pbkdf2-sha256$10$0$" + std::string(64, '0'),
      "pbkdf2-sha256$10$zz$" + std::string(64, '0'),
      "pbkdf2-sha256$10$00$" + std::string(62, '0'),
      "pbkdf2-sha1$10$00$" + std::string(64, '0'),
      good.substr(0, good.size() - 1),
  };
  EXPECT_TRUE(isPasswordHash(good));
  for (const std::string& text : bad) EXPECT_FALSE(isPasswordHash(text)) << text;
}

// Newline, return, tab, escape and delete each become '?', so a given text cannot start a new log
// line. The "[2J" after the escape stays as plain text. The time text is 19 characters long.
TEST(LogText, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(sanitizeLogText("ADMIN"), "ADMIN");
  EXPECT_EQ(sanitizeLogText("x\nfake line\r\t\x1b[2J\x7f"), "x?fake line???[2J?");
  EXPECT_EQ(sanitizeLogText("\xA4\xA4\xA4\xE5"), "\xA4\xA4\xA4\xE5");  // Big5 untouched
  EXPECT_EQ(sanitizeLogText(""), "");
  EXPECT_EQ(logTimeText().size(), 19u);
}

class AdminPassword : public ::testing::Test {
 protected:
  // The variable is cleared before and after each test, so an environment value never carries
  // across tests.
  void SetUp() override { unsetenv(kAdminPasswordVariable); }
  void TearDown() override { unsetenv(kAdminPasswordVariable); }
};

// Precedence traced: with neither source the default comes back with an empty source. The variable
// gives its value with its name as the source. An --admin-password option, found among other
// arguments, wins with the option name as the source.
TEST_F(AdminPassword, OptionWinsOverEnvironmentWhichWinsOverDefault) {
  const char* none[] = {"VarnelServer"};
  EXPECT_EQ(adminPasswordSetting(1, none).password, "QUILT");
  EXPECT_EQ(adminPasswordSetting(1, none).source, "");
  setenv(kAdminPasswordVariable, "fromEnv", 1);
  EXPECT_EQ(adminPasswordSetting(1, none).password, "fromEnv");
  EXPECT_EQ(adminPasswordSetting(1, none).source, kAdminPasswordVariable);
  const char* option[] = {"VarnelServer", "--port=1", "--admin-password=fromOption"};
  EXPECT_EQ(adminPasswordSetting(3, option).password, "fromOption");
  EXPECT_EQ(adminPasswordSetting(3, option).source, "--admin-password");
  // Read as given: only a first run judges it.
  const char* empty[] = {"VarnelServer", "--admin-password="};
  EXPECT_EQ(adminPasswordSetting(2, empty).password, "");
}

// A value the login dialog cannot send is refused, with a message that names
// where it came from; one it can send is taken as given.
TEST_F(AdminPassword, AValueTheLoginDialogCannotSendIsRefusedByName) {
  // A login carries at most 256 bytes of password: 128 Chinese characters in
  // Big5, or 256 letters and digits.
  auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; i++) text += piece;
    return text;
  };
  // The limits count Big5 bytes. 256 letters or 128 two-byte characters pass. 257 letters, or 128
  // characters plus one letter (also 257 bytes), are refused. Values that are empty or only
  // whitespace are refused, and a tab-only option is refused under its option name even though the
  // variable holds a valid value.
  struct Case {
    std::string environment;
    std::string option;  // "": none
    const char* named;   // in the message; nullptr: accepted
    const char* reason;  // part of the refusal (UTF-8); nullptr when accepted
  } cases[] = {
      {"Secret7", "", nullptr, nullptr},
      {"帳號b", "", nullptr, nullptr},
      {"   ", "", "VARNEL_ADMIN_PASSWORD", "不可以是空白"},
      {"", "", "VARNEL_ADMIN_PASSWORD", "不可以是空白"},
      {"pass\xF0\x9F\x98\x80", "", "VARNEL_ADMIN_PASSWORD", "Big5"},  // an emoji: no Big5 form
      {"Secret7", "--admin-password=\t", "--admin-password", "不可以是空白"},
      {repeated("a", 256), "", nullptr, nullptr},
      {repeated("帳", 128), "", nullptr, nullptr},
      {repeated("a", 257), "", "VARNEL_ADMIN_PASSWORD", "太長 (最多 128 個中文字或 256 個英數字)"},
      {repeated("a", 600), "", "VARNEL_ADMIN_PASSWORD", "太長 (最多 128 個中文字或 256 個英數字)"},
      {repeated("帳", 128) + "a", "", "VARNEL_ADMIN_PASSWORD", "太長"},
      {"Secret7", "--admin-password=" + repeated("x", 600), "--admin-password", "太長"},
  };
  // Each case sets the variable and adds the option only when one is given. An accepted value
  // comes back unchanged with an empty refusal. A refusal starts with the fixed Big5 prefix, names
  // its source, and contains the reason once turned into UTF-8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.substr(0, 40));
    setenv(kAdminPasswordVariable, c.environment.c_str(), 1);
    std::vector<const char*> argv = {"VarnelServer"};
    if (!c.option.empty()) argv.push_back(c.option.c_str());
    AdminPasswordSetting setting = adminPasswordSetting(int(argv.size()), argv.data());
    const std::string refusal = adminPasswordRefusal(setting.password, setting.source);
    if (c.named == nullptr) {
      EXPECT_EQ(setting.password, c.environment);
      EXPECT_EQ(refusal, "");
      continue;
    }
    EXPECT_NE(refusal.find(c.named), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find(big5("首次執行的管理員密碼 (")), 0u) << big5ToUtf8(refusal);
    EXPECT_NE(big5ToUtf8(refusal).find(c.reason), std::string::npos) << big5ToUtf8(refusal);
  }
  // The first-run password is taken in the form a login sends it, upper-cased: "Secret7" becomes
  // "SECRET7".
  EXPECT_EQ(firstRunPasswordAsSent("Secret7"), "SECRET7");
}

}  // namespace
