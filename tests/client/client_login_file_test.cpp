// "clientLogin.cfg": the three lines read back as written, Windows line ends,
// long lines, bad port lines, and the administrator's pre-filled password.
#include "client/session/client_login_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace varnel {
namespace {

// Binary mode writes the bytes unchanged, so "\r\n" reaches the file as given.
void writeRaw(const std::string& bytes) {
  std::ofstream out(kClientLoginFile, std::ios::binary);
  out << bytes;
}

// Reads the whole file as raw bytes so the exact line ends written can be compared.
std::string readRaw() {
  std::ifstream in(kClientLoginFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own TempDir member, constructed before and destroyed after the test body.
class ClientLoginFileTest : public testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(ClientLoginFileTest, MissingFileGivesTheDefaults) {
  ClientLoginFile file = readClientLoginFile(kClientLoginFile);
  EXPECT_FALSE(file.found);
  EXPECT_EQ(file.settings.serverIp, "127.0.0.1");
  EXPECT_EQ(file.settings.serverDomain, "");
  EXPECT_EQ(file.settings.serverPort, 8001);
}

// Three lines, each ended with a lone "\n": IP, domain, port.
TEST_F(ClientLoginFileTest, WrittenLinesReadBack) {
  ASSERT_TRUE(writeClientLoginFile(kClientLoginFile, {"10.0.0.7", "shop.example", 9123}));
  EXPECT_EQ(readRaw(), "10.0.0.7\nshop.example\n9123\n");
  ClientLoginFile file = readClientLoginFile(kClientLoginFile);
  EXPECT_TRUE(file.found);
  EXPECT_FALSE(file.portRefused);
  EXPECT_EQ(file.settings.serverIp, "10.0.0.7");
  EXPECT_EQ(file.settings.serverDomain, "shop.example");
  EXPECT_EQ(file.settings.serverPort, 9123);
}

TEST_F(ClientLoginFileTest, WindowsLineEndsAndLongLines) {
  const std::string longDomain(100, 'd');
  writeRaw("192.168.1.2\r\n" + longDomain + "\r\n8002\r\n");
  ClientLoginFile file = readClientLoginFile(kClientLoginFile);
  EXPECT_EQ(file.settings.serverIp, "192.168.1.2");
  // The 100-character line is cut to 79 characters and its "\r" dropped; the surplus is discarded,
  // so the third line is still read as the port.
  EXPECT_EQ(file.settings.serverDomain, std::string(79, 'd'));
  EXPECT_EQ(file.settings.serverPort, 8002);  // the rest of the long line is not a line of its own
  EXPECT_FALSE(file.portRefused);
}

// Only plain decimal digits from 1 to 65535, with an optional leading '+', give a port; "0", a
// leading space, trailing letters and an overflowing number all give 0, which reads as refused.
TEST_F(ClientLoginFileTest, PortLineThatIsNoPortFallsBackTo8001) {
  struct Case {
    const char* line;
    int port;
  } cases[] = {
      {"8001", 8001}, {"1", 1}, {"65535", 65535}, {"+80", 80}, {"0", 0},      {"65536", 0}, {"-1", 0},
      {"abc", 0},     {"", 0},  {" 80", 0},       {"80x", 0}, {"99999999999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsePortText(c.line), c.port) << c.line;
    // An empty second line leaves the domain blank while the port sits on the third.
    writeRaw(std::string("127.0.0.1\n\n") + c.line + "\n");
    ClientLoginFile file = readClientLoginFile(kClientLoginFile);
    // A refused port is flagged and replaced with 8001, e.g. "65536" gives 0, so portRefused is
    // true and serverPort is 8001.
    EXPECT_EQ(file.portRefused, c.port == 0) << c.line;
    EXPECT_EQ(file.settings.serverPort, c.port == 0 ? 8001 : c.port) << c.line;
  }
  // With no port line at all the port counts as refused.
  writeRaw("127.0.0.1\n");  // a file cut short
  EXPECT_TRUE(readClientLoginFile(kClientLoginFile).portRefused);
}

TEST_F(ClientLoginFileTest, AdministratorPasswordIsASetting) {
  unsetenv("VARNEL_ADMIN_PASSWORD");
  // Unset, the first-run password falls back to a built-in text.
  EXPECT_EQ(firstRunAdminPassword(), "QUILT");
  setenv("VARNEL_ADMIN_PASSWORD", "SECRET7", 1);
  EXPECT_EQ(firstRunAdminPassword(), "SECRET7");
  // A variable set but empty is used as it stands, giving an empty password rather than the
  // built-in one.
  setenv("VARNEL_ADMIN_PASSWORD", "", 1);
  EXPECT_EQ(firstRunAdminPassword(), "");
  // Cleared again so later tests do not inherit the variable.
  unsetenv("VARNEL_ADMIN_PASSWORD");
}

}  // namespace
}  // namespace varnel
