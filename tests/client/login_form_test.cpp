// The login dialog and the server-address dialog: what a missing, a damaged
// and a domain-naming "clientLogin.cfg" give, the blank checks, the address
// dialog's lookups and port check, and screenshots of both.
#include "client/forms/login_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/forms/client_setup_form.h"
#include "client/session/client_login_file.h"
#include "client/session/host_lookup.h"
#include "logged_in_client.h"
#include "platform/big5_text.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "platform/volume_serial.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// The file is read in binary mode, so the expected strings are compared byte for byte, line
// endings included.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode writes the "\r\n" endings of the damaged-file case exactly as given.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class LoginFormTest : public testing::Test {
 protected:
  // Each test starts with no administrator password in the environment, a shell opener that only
  // records the local path it is given, and a host resolver that knows a single name.
  void SetUp() override {
    unsetenv("VARNEL_ADMIN_PASSWORD");
    forms::setShellOpener([this](const QUrl& url) {
      opened.push_back(url.toLocalFile().toStdString());
      return true;
    });
    setHostResolver([](const std::string& name) -> std::optional<std::string> {
      if (name == "shop.example") return "10.1.2.3";
      return std::nullopt;
    });
  }
  // Both hooks are cleared because the opener lambda captures this fixture, and the fixture is
  // gone once the test ends.
  void TearDown() override {
    forms::setShellOpener(nullptr);
    setHostResolver(nullptr);
  }

  // The dialogs take this folder's path, and the expected disk serial is read from the same
  // folder's volume.
  test::TempDir dir;
  std::vector<std::string> opened;
};

TEST_F(LoginFormTest, WithoutSettingsTheAdministratorIsPrefilledAndTheFileWritten) {
  std::filesystem::create_directory("client_help");
  writeFile("client_help/index.htm", "<html></html>");
  TEmployeeLoginForm dialog(nullptr, dir.path());
  EXPECT_EQ(dialog.id->text(), "ADMIN");
  EXPECT_EQ(dialog.password->text(), "QUILT");
  EXPECT_EQ(dialog.serverIp, "127.0.0.1");
  EXPECT_EQ(dialog.serverDomain, "");
  EXPECT_EQ(dialog.serverPort, 8001);
  EXPECT_EQ(dialog.diskSerial, absoluteSerial(*volumeSerial(dir.path())));
  EXPECT_EQ(opened, std::vector<std::string>{dir.path() + "/client_help/index.htm"});

  // F2 accepts with result 1 and writes the settings file as three lines: address, an empty domain
  // line, and port.
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F2);
  EXPECT_EQ(dialog.showModal(), 1);
  EXPECT_EQ(fileText(kClientLoginFile), "127.0.0.1\n\n8001\n");
}

TEST_F(LoginFormTest, AdministratorPasswordFollowsTheSetting) {
  // A set but empty variable still counts as a setting. The id is pre-filled, but the password
  // takes the empty value instead of the built-in one.
  setenv("VARNEL_ADMIN_PASSWORD", "", 1);
  TEmployeeLoginForm dialog(nullptr, dir.path());
  EXPECT_EQ(dialog.id->text(), "ADMIN");
  EXPECT_EQ(dialog.password->text(), "");
  unsetenv("VARNEL_ADMIN_PASSWORD");
}

// A refused login shows one message, and Escape then closes the dialog with 2. The settings file
// keeps the bytes writeLoginFileFor gave it.
TEST_F(LoginFormTest, BlankIdOrPasswordIsRefusedAndNothingWritten) {
  test::writeLoginFileFor(8123);
  const std::string before = fileText(kClientLoginFile);
  struct Case {
    const char* id;
    const char* password;
    const char* message;
  } cases[] = {{"   ", "PW", "請輸入編號."}, {"", "PW", "請輸入編號."}, {"CLERK", "  ", "請輸入密碼."}};
  for (const Case& c : cases) {
    TEmployeeLoginForm dialog(nullptr, dir.path());
    EXPECT_EQ(dialog.id->text(), "");  // a settings file: nothing pre-filled
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      dialog.id->setText(c.id);
      dialog.password->setText(c.password);
      forms::pressKey(&f, Qt::Key_F2);
    });
    responder.answerWithKey(Qt::Key_Return);  // the message
    responder.answerWithKey(Qt::Key_Escape);  // the dialog, still open
    EXPECT_EQ(dialog.showModal(), 2) << c.id;
    ASSERT_EQ(responder.shown().size(), 2u);
    EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5(c.message)});
    EXPECT_EQ(fileText(kClientLoginFile), before);
  }
}

// Return in the password field logs in as F2 does. The texts come back upper-cased: "clerk"
// becomes "CLERK" and "secret" becomes "SECRET".
TEST_F(LoginFormTest, EnterInThePasswordLogsIn) {
  test::writeLoginFileFor(8123);
  TEmployeeLoginForm dialog(nullptr, dir.path());
  ScriptedResponder responder;
  responder.add([&](Form&) {
    dialog.id->setText("clerk");
    dialog.password->setFocus();
    forms::typeText(dialog.password, "secret");
    forms::pressKey(dialog.password, Qt::Key_Return);
  });
  EXPECT_EQ(dialog.showModal(), 1);
  EXPECT_EQ(dialog.id->text(), "CLERK");
  EXPECT_EQ(dialog.password->text(), "SECRET");
  EXPECT_EQ(dialog.serverPort, 8123);
}

// "port" is not a number, so the address line is kept and the port falls back to 8001. A notice is
// shown before the dialog's first step, and accepting rewrites the file with plain "\n" endings.
TEST_F(LoginFormTest, BadPortLineIsReportedAndThe8001Used) {
  writeFile(kClientLoginFile, "10.0.0.9\r\n\r\nport\r\n");
  TEmployeeLoginForm dialog(nullptr, dir.path());
  EXPECT_EQ(dialog.serverIp, "10.0.0.9");
  EXPECT_EQ(dialog.serverPort, 8001);
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);  // the notice, on the first show
  responder.add([&](Form& f) {
    dialog.id->setText("A");
    dialog.password->setText("B");
    forms::pressKey(&f, Qt::Key_F2);
  });
  EXPECT_EQ(dialog.showModal(), 1);
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[0].labels,
            std::vector<std::string>{big5("伺服器設定檔 clientLogin.cfg 的 Port 值不正確, 改用 8001.")});
  EXPECT_EQ(fileText(kClientLoginFile), "10.0.0.9\n\n8001\n");
}

TEST_F(LoginFormTest, DomainLineWinsOverTheAddressLine) {
  struct Case {
    const char* domain;
    const char* address;
  } cases[] = {{"shop.example", "10.1.2.3"}, {"nowhere.example", "127.0.0.1"}};
  for (const Case& c : cases) {
    writeFile(kClientLoginFile, std::string("10.0.0.9\n") + c.domain + "\n8001\n");
    TEmployeeLoginForm dialog(nullptr, dir.path());
    EXPECT_EQ(dialog.serverIp, c.address) << c.domain;
    EXPECT_EQ(dialog.serverDomain, c.domain);
  }
}

TEST_F(LoginFormTest, ServerButtonRefreshesTheAddressEvenWhenCancelled) {
  writeFile(kClientLoginFile, "10.0.0.9\nshop.example\n8001\n");
  TEmployeeLoginForm dialog(nullptr, dir.path());
  dialog.serverIp = "10.9.9.9";  // as if the name had moved since
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& setup = dynamic_cast<TClientSetupForm&>(f);
    EXPECT_EQ(setup.ip->text(), "10.1.2.3");
    EXPECT_EQ(setup.port->text(), "8001");
    EXPECT_EQ(setup.domain->text(), "shop.example");
    forms::pressKey(&f, Qt::Key_Escape);
  });
  dialog.serverButtonClick();
  EXPECT_EQ(dialog.serverIp, "10.1.2.3");
  EXPECT_EQ(dialog.serverPort, 8001);

  responder.add([&](Form& f) {
    auto& setup = dynamic_cast<TClientSetupForm&>(f);
    setup.domain->setText("");
    setup.ip->setText("192.168.0.5");
    setup.port->setText("9000");
    forms::pressKey(&f, Qt::Key_F2);
  });
  dialog.serverButtonClick();
  EXPECT_EQ(dialog.serverIp, "192.168.0.5");
  EXPECT_EQ(dialog.serverDomain, "");
  EXPECT_EQ(dialog.serverPort, 9000);
}

// The disk serial is shown read-only. Return in the domain field looks the name up and, on
// success, moves focus to the address. A failed lookup changes nothing and shows nothing.
TEST_F(LoginFormTest, AddressDialogLooksUpOnEnterAndRefusesABadPort) {
  TClientSetupForm setup(nullptr, dir.path());
  EXPECT_EQ(setup.hdsn->text(), std::to_string(absoluteSerial(*volumeSerial(dir.path()))));
  EXPECT_TRUE(setup.hdsn->isReadOnly());
  ScriptedResponder responder;
  responder.add([&](Form&) {
    setup.domain->setFocus();
    setup.domain->setText("shop.example");
    forms::pressKey(setup.domain, Qt::Key_Return);
    EXPECT_EQ(setup.ip->text(), "10.1.2.3");
    EXPECT_EQ(setup.focusWidget(), setup.ip);
    setup.domain->setText("nowhere.example");
    forms::pressKey(setup.domain, Qt::Key_Return);
    EXPECT_EQ(setup.ip->text(), "10.1.2.3");  // unchanged, nothing shown
    // 70000 is outside 1 to 65535, so F2 shows the port message and the dialog stays open for the
    // next step.
    setup.port->setText("70000");
    forms::pressKey(&setup, Qt::Key_F2);
  });
  responder.answerWithKey(Qt::Key_Return);  // the port message
  responder.add([&](Form& f) {
    EXPECT_EQ(&f, &setup);  // still open
    setup.port->setText("8080");
    forms::pressKey(&f, Qt::Key_F2);
  });
  EXPECT_EQ(setup.showModal(), 1);
  ASSERT_EQ(responder.shown().size(), 2u);  // the dialog and the message
  EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("Port 值不正確, 請輸入 1 到 65535 的數字.")});
}

// "clientLogin.cfg" keeps 79 bytes a line: the address and the name stop
// there as typed, and say so, so what is saved is what is read back.
TEST_F(LoginFormTest, AddressAndNameStopAtWhatTheSettingsFileKeeps) {
  // Both the address and the domain edit are checked with the same step. If the bound is the 79
  // the comment above gives, typing 80 'a's leaves 79, and the notice posted by the edit is the
  // second form shown.
  TClientSetupForm setup(nullptr, dir.path());
  struct Case {
    const char* name;
    forms::Edit* edit;
  } cases[] = {{"ip", setup.ip}, {"domain", setup.domain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponder responder;
    responder.add([&](Form&) {
      c.edit->setText("");
      c.edit->setFocus();
      forms::typeText(c.edit, std::string(kMaxLoginFileLine + 1, 'a'));
      QApplication::processEvents();  // the notice the edit posted
      EXPECT_EQ(c.edit->text(), std::string(kMaxLoginFileLine, 'a'));
      // The step ends the dialog itself with result 2, so nothing is accepted or saved.
      setup.setModalResult(2);
    });
    responder.answerWithKey(Qt::Key_Return);  // the notice
    // The result is not checked here, only the forms that were shown.
    setup.showModal();
    ASSERT_EQ(responder.shown().size(), 2u);
    EXPECT_EQ(responder.shown()[1].labels,
              std::vector<std::string>{big5("這一欄最多 39 個中文字或 79 個英數字, 已經滿了. 多打的字沒有加入.")});
  }
}

// The login step clicks the server button while the login dialog is still open, so the address
// dialog becomes the second scripted form. Each step closes its own form with 2. A PNG over 1000
// bytes is taken as evidence that something was rendered.
TEST_F(LoginFormTest, Screenshots) {
  test::writeLoginFileFor(8001);
  TEmployeeLoginForm dialog(nullptr, dir.path());
  dialog.setCaption(big5("Tarvo庫存管理系統 (客戶端 2018) V.3"));
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    dialog.id->setText("ADMIN");
    dialog.password->setText("QUILT");
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("client_login.png")));
    dialog.serverButtonClick();
    f.setModalResult(2);
  });
  responder.add([&](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("client_server_setup.png")));
    f.setModalResult(2);
  });
  dialog.showModal();
  EXPECT_GT(std::filesystem::file_size(test::shotPath("client_login.png")), 1000u);
  EXPECT_GT(std::filesystem::file_size(test::shotPath("client_server_setup.png")), 1000u);
}

}  // namespace
}  // namespace varnel
