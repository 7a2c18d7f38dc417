// The main window against a real server in this process: the login loop with
// right and wrong passwords, a cancelled dialog, the rights profiles, the
// status bar, the message poll, a lost and restored server, the password
// change, a third client against two simultaneous sessions, and the replies
// only a stand-in server gives (-3 with and without the updater).
#include "client/forms/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "client/forms/client_globals.h"
#include "client/forms/login_form.h"
#include "client/forms/password_form.h"
#include "client/forms/settings_menu_form.h"
#include "client/requests/insert_request.h"
#include "client/requests/login_request.h"
#include "logged_in_client.h"
#include "platform/big5_text.h"
#include "platform/forms/test_support.h"
#include "platform/forms/timer.h"
#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"
#include "protocol/record_layouts.h"
#include "protocol/text_bounds.h"
#include "server/operations/login_budget.h"
#include "stand_in_server.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Answers the login dialog with these texts and F2.
ScriptedResponder::Step typeLogin(const std::string& id, const std::string& password) {
  return [id, password](Form& f) {
    auto& dialog = dynamic_cast<TEmployeeLoginForm&>(f);
    dialog.id->setText(id);
    dialog.password->setText(password);
    forms::pressKey(&f, Qt::Key_F2);
  };
}

std::vector<std::string> labelsOf(const ScriptedResponder& responder, size_t i) {
  return i < responder.shown().size() ? responder.shown()[i].labels : std::vector<std::string>{};
}

// A main window driven by a person (no unattended login); the end of the
// program is recorded, not done.
class Window {
 public:
  explicit Window(int readLimitSeconds = test::kClientReadLimitSeconds) {
    form = std::make_unique<TMainForm>();
    form->connection.setReadLimitSeconds(readLimitSeconds);
    form->endProgram = [this](int code) {
      endedWith = code;
      form->closeForm();
    };
  }
  // Shows it and runs events until it logged in or closed.
  bool run() {
    form->show();
    return test::pumpUntil([this] { return form->loggedIn() || !form->isVisible(); });
  }
  std::unique_ptr<TMainForm> form;
  std::optional<int> endedWith;
};

// --- logging in

class MainFormLoginTest : public test::LoggedInClient {
 protected:
  bool logInAtSetUp() override { return false; }
};

TEST_F(MainFormLoginTest, WrongPasswordThenRightOne) {
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "WRONG"));
  responder.answerWithKey(Qt::Key_Return);  // "密碼錯誤"
  responder.add(typeLogin("ADMIN", "QUILT"));
  Window window;
  ASSERT_TRUE(window.run());
  ASSERT_TRUE(window.form->loggedIn());
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("密碼錯誤")});
  EXPECT_EQ(responder.unanswered(), 0);
  EXPECT_EQ(responder.shown()[0].caption, clientWindowCaption());
  EXPECT_TRUE(window.form->caption().ends_with(" V.3"));
  EXPECT_EQ(companyName, "Varnel Test");
  EXPECT_EQ(window.form->regName->caption(), "Varnel Test");
  EXPECT_EQ(currentEmployeeName, "Adminstrator");
  EXPECT_EQ(window.form->StatusBar1->panelText(0), big5("員工: Adminstrator   倉庫: 所有"));
  EXPECT_EQ(serverAddress, "127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(window.form->Timer1.enabled());
  EXPECT_EQ(window.form->Timer1.interval(), 30000);
  EXPECT_TRUE(window.form->messageNoticeArmed);
  EXPECT_EQ(window.form->loginId, "ADMIN");
  EXPECT_EQ(window.form->loginPassword, "QUILT");
  EXPECT_EQ(MainForm, window.form.get());
  window.form->close();
  EXPECT_FALSE(window.form->connection.hasSocket());  // logged out
}

TEST_F(MainFormLoginTest, CancelledDialogSendsNothingAndCloses) {
  test::StandInServer standIn(std::nullopt);
  test::writeLoginFileFor(standIn.port());
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Escape);
  Window window;
  ASSERT_TRUE(window.run());
  EXPECT_FALSE(window.form->isVisible());
  EXPECT_FALSE(window.form->loggedIn());
  test::pumpFor(100);
  EXPECT_EQ(standIn.connectionsAccepted(), 0);
  EXPECT_TRUE(standIn.requestCodes().empty());
}

TEST_F(MainFormLoginTest, NoServerListeningIsNoConnection) {
  win_socket::default_connect_attempts = 1;
  int freePort = 0;
  {
    test::StandInServer gone(std::nullopt);
    freePort = gone.port();
  }
  test::writeLoginFileFor(freePort);
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "QUILT"));
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Escape);
  Window window;
  ASSERT_TRUE(window.run());
  win_socket::default_connect_attempts = 5;
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("無法連線")});
  EXPECT_FALSE(window.form->connection.hasSocket());
}

// The updater is looked for only in the program's folder (here a test folder).
class OutdatedClientTest : public MainFormLoginTest {};

TEST_F(OutdatedClientTest, MinusThreeStartsTheUpdaterOrSaysSo) {
  test::StandInServer standIn(-3);
  test::writeLoginFileFor(standIn.port());
  std::filesystem::create_directory("bin");
  // A TarvoUpdate in the working folder is never started.
  std::ofstream("TarvoUpdate") << "#!/bin/sh\ntouch planted-ran\n";
  chmod("TarvoUpdate", 0755);

  {  // without the updater
    ScriptedResponder responder;
    responder.add(typeLogin("ADMIN", "QUILT"));
    responder.answerWithKey(Qt::Key_Return);
    Window window;
    window.form->updaterDir = dir.path() + "/bin";
    ASSERT_TRUE(window.run());
    EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("版本錯誤, 請更新版本.")});
    EXPECT_EQ(window.endedWith, 0);
    EXPECT_FALSE(window.form->isVisible());
  }
  {  // with it: started, no message
    std::ofstream("bin/TarvoUpdate") << "#!/bin/sh\ntouch \"$0.ran\"\n";
    chmod("bin/TarvoUpdate", 0755);
    ScriptedResponder responder;
    responder.add(typeLogin("ADMIN", "QUILT"));
    Window window;
    window.form->updaterDir = dir.path() + "/bin";
    ASSERT_TRUE(window.run());
    EXPECT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(window.endedWith, 0);
    EXPECT_TRUE(test::pumpUntil([] { return std::filesystem::exists("bin/TarvoUpdate.ran"); }));
  }
  EXPECT_FALSE(std::filesystem::exists("planted-ran"));
  EXPECT_EQ(standIn.requestCodes(), (std::vector<int32_t>{1, 1}));
}

// Replies of a stand-in server for a login as employee 7 of branch 5.
std::string acceptedLogin() {
  PayloadWriter w;
  w.putInt(7);
  Employee e;
  e.name = "STAND-IN";
  writeRecord(e, w);
  w.putText("Stand-in Company");
  return w.bytes();
}

std::string foundEmployee() {
  PayloadWriter w;
  w.putInt(protocol::kDone);
  Employee e;
  e.name = "STAND-IN";
  e.permission = 0b11;
  e.branch = dbReference<Branch>(oid_t(5));
  writeRecord(e, w);
  return w.bytes();
}

std::string intReply(int32_t value) {
  PayloadWriter w;
  w.putInt(value);
  return w.bytes();
}

TEST_F(MainFormLoginTest, EmployeeNotFetchedIsNoLogin) {
  test::StandInServer standIn(std::deque<std::optional<std::string>>{acceptedLogin(), intReply(-2)});
  test::writeLoginFileFor(standIn.port());
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "QUILT"));
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Escape);
  Window window;
  ASSERT_TRUE(window.run());
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("無法登入.")});
  EXPECT_FALSE(window.form->loggedIn());
  EXPECT_FALSE(window.form->connection.hasSocket());
}

// A login reply longer than a login reply can be is refused on its length
// alone and ends the attempt as a failed connection does: the server did
// answer, so "伺服器 ... 沒有回應" would name the wrong cause.
TEST_F(MainFormLoginTest, AnOversizedLoginReplyIsRefusedAsNoConnection) {
  test::StandInServer standIn(std::deque<std::optional<std::string>>{std::string(kLoginReplyLimit + 1, 'x')});
  test::writeLoginFileFor(standIn.port());
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "QUILT"));
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Escape);
  Window window;
  ASSERT_TRUE(window.run());
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("無法連線")});
  EXPECT_FALSE(window.form->loggedIn());
  EXPECT_FALSE(window.form->connection.hasSocket());
  EXPECT_EQ(window.form->connection.connection().recvCapacity, WWWconnection::kInitialBufferSize);
  EXPECT_EQ(standIn.requestCodes(), std::vector<int32_t>{1});
}

TEST_F(MainFormLoginTest, BranchNotFetchedLeavesTheStatusBarAndADamagedListChangesNothing) {
  branchDirectory = BranchDirectory();
  PayloadWriter lyingList;
  lyingList.putInt(1000);  // a count the bytes cannot hold
  lyingList.putInt(5);
  PayloadWriter emptyPage;  // the product list's first page at login
  emptyPage.putInt(0);
  emptyPage.putText("");
  test::StandInServer standIn(std::deque<std::optional<std::string>>{acceptedLogin(), foundEmployee(), intReply(-2),
                                                                     lyingList.bytes(), intReply(0),
                                                                     emptyPage.bytes()});
  test::writeLoginFileFor(standIn.port());
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "QUILT"));
  Window window;
  ASSERT_TRUE(window.run());
  ASSERT_TRUE(window.form->loggedIn());
  EXPECT_EQ(window.form->StatusBar1->panelText(0), big5("登入員工:"));
  EXPECT_EQ(companyName, "Stand-in Company");
  EXPECT_EQ(currentEmployeeName, "STAND-IN");
  EXPECT_TRUE(window.form->poAction->enabled());
  EXPECT_FALSE(window.form->soAction->enabled());
  EXPECT_TRUE(branchDirectory.empty());
  // Branches, then the product list's categories and first page.
  EXPECT_EQ(standIn.requestCodes(), (std::vector<int32_t>{1, 5, 5, 9, 9, 9}));
}

TEST_F(MainFormLoginTest, UnattendedFailureEndsWithOne) {
  struct Case {
    const char* id;
    const char* password;
  } cases[] = {{"ADMIN", "WRONG"}, {"ADMIN", " "}};  // refused; refused by the dialog
  for (const Case& c : cases) {
    Window window;
    window.form->unattendedLogin = TMainForm::UnattendedLogin{std::string(c.id), std::string(c.password)};
    ASSERT_TRUE(window.run());
    EXPECT_EQ(window.endedWith, 1) << c.password;
    EXPECT_FALSE(window.form->loggedIn());
  }
}

// The dialog sends an id and a password as typed or not at all: the longest
// an employee can have is sent and answered; an id typed past its bound stops
// there and says so (what is sent is what the edit shows); a password typed
// past it is emptied and said so, so that its first 256 bytes never log in.
TEST_F(MainFormLoginTest, ALoginIsSentAsTypedOrNotAtAll) {
  const std::string longestId(text_bounds::kEmployeeId, 'I');
  const std::string longestPassword(text_bounds::kEmployeePassword, 'P');
  addEmployeeByRequest(longestId, longestPassword, big5("長編號"));
  const std::string full = big5("這一欄最多 128 個中文字或 256 個英數字, 已經滿了. 多打的字沒有加入.");
  const std::string emptied = big5("密碼最多 128 個中文字或 256 個英數字. 輸入的密碼超過上限, 已經清除, 請重新輸入.");
  struct Case {
    const char* name;
    size_t idTyped, passwordTyped;
    std::vector<std::string> messages;  // after the dialog, in order
    bool loggedIn;
  } cases[] = {
      {"the longest id and password", 256, 256, {}, true},
      {"a password typed one byte past its bound", 256, 257, {emptied, big5("請輸入密碼.")}, false},
      {"an id typed past its bound", 300, 256, {full}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponder responder;
    responder.add([&c](Form& f) {
      auto& dialog = dynamic_cast<TEmployeeLoginForm&>(f);
      dialog.id->setText("");
      dialog.password->setText("");
      dialog.id->setFocus();
      forms::typeText(dialog.id, std::string(c.idTyped, 'i'));
      dialog.password->setFocus();
      forms::typeText(dialog.password, std::string(c.passwordTyped, 'p'));
      QApplication::processEvents();  // a notice is posted by the edit
      forms::pressKey(&f, Qt::Key_F2);
    });
    for (size_t i = 0; i < c.messages.size(); ++i) {
      responder.add([&, i](Form& f) {
        const std::string name = std::string("login_message_") + std::to_string(&c - cases) + "_" + std::to_string(i);
        EXPECT_TRUE(forms::renderToPng(f, test::shotPath(name + ".png")));
        forms::pressKey(&f, Qt::Key_Return);
      });
    }
    responder.answerWithKey(Qt::Key_Escape);  // the dialog again
    Window window;
    ASSERT_TRUE(window.run());
    std::vector<std::string> messages;
    for (size_t i = 1; i < responder.shown().size(); ++i) {
      if (responder.shown()[i].caption == big5("信息")) messages.push_back(labelsOf(responder, i).at(0));
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(window.form->loggedIn(), c.loggedIn);
    if (c.loggedIn) {
      EXPECT_EQ(window.form->loginId, longestId);
      EXPECT_EQ(window.form->loginPassword, longestPassword);
    }
  }
}

// Two sessions are all this server serves at once.
class ThirdClientTest : public MainFormLoginTest {
 protected:
  ThirdClientTest() { maxClient = 2; }
};

TEST_F(ThirdClientTest, NoAnswerIsNotAWrongPassword) {
  // The seeding session holds one; a second client the other.
  auto second = loggedIn("ADMIN", "QUILT");
  ScriptedResponder responder;
  responder.add(typeLogin("ADMIN", "QUILT"));
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Escape);
  Window window(2);
  ASSERT_TRUE(window.run());
  const std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(labelsOf(responder, 1),
            std::vector<std::string>{big5("伺服器 ") + address + big5(" 沒有回應, 可能已達到同時連線的上限.")});
  EXPECT_FALSE(window.form->connection.hasSocket());
  EXPECT_FALSE(window.form->loggedIn());
}

// --- rights and status bar

struct RightsCase {
  const char* id;
  test::Rights rights;
  bool po, so, shift, product, setting;
  bool branchButton, employeeButton, categoryButton;
};

class MainFormRightsTest : public test::LoggedInClient {
 protected:
  bool logInAtSetUp() override { return false; }
  void seed() override {
    shop = addBranchByRequest(big5("門市"), "S");
    addBranchByRequest(big5("總倉"), "W");
  }
  int32_t shop = 0;
};

TEST_F(MainFormRightsTest, ProfilesEnableTheirActions) {
  const RightsCase cases[] = {
      // everything
      {"FULL", {0x1FFFF, 0x1FFFF, 0x1FFFF, 0x1FFFF}, true, true, true, true, true, true, true, true},
      // a clerk of goods in and out only
      {"CLERK", {0b000111, 0, 0, 0}, true, true, false, false, false, true, true, true},
      // settings but no maintenance lists: only stock, report and close in the menu
      {"STOCKMAN", {0b110001, 0, 0, 0}, false, false, false, true, true, true, false, false},
  };
  for (const RightsCase& c : cases) {
    addEmployeeByRequest(c.id, "PW", c.id, c.rights);
    auto window = logIn(c.id, "PW");
    ASSERT_NE(window, nullptr) << c.id;
    EXPECT_EQ(window->poAction->enabled(), c.po) << c.id;
    EXPECT_EQ(window->soAction->enabled(), c.so) << c.id;
    EXPECT_EQ(window->shiftAction->enabled(), c.shift) << c.id;
    EXPECT_EQ(window->productAction->enabled(), c.product) << c.id;
    EXPECT_EQ(window->settingAction->enabled(), c.setting) << c.id;
    EXPECT_TRUE(window->empMsgAction->enabled());
    EXPECT_TRUE(window->reportAction->enabled());
    EXPECT_TRUE(window->helpAction->enabled());
    EXPECT_TRUE(window->reconnectButton->isEnabled());
    EXPECT_TRUE(window->XiButton2->isEnabled());
    EXPECT_TRUE(window->closeButton->isEnabled());

    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& menu = dynamic_cast<TSettingForm&>(f);
      EXPECT_EQ(menu.branchButton->isEnabled(), c.branchButton) << c.id;
      EXPECT_EQ(menu.employeeButton->isEnabled(), c.employeeButton) << c.id;
      EXPECT_EQ(menu.productCategoryButton->isEnabled(), c.categoryButton) << c.id;
      EXPECT_TRUE(menu.stockButton->isEnabled());
      EXPECT_TRUE(menu.reportButton->isEnabled());
      EXPECT_TRUE(menu.closeButton->isEnabled());
      forms::pressKey(&f, Qt::Key_Escape);
    });
    window->settingActionExecute();
    EXPECT_EQ(responder.shown().size(), 1u);
    window->close();
  }
}

TEST_F(MainFormRightsTest, StatusBarNamesTheEmployeesBranchAndTheBranchesAreLoaded) {
  addEmployeeByRequest("SHOPPER", "PW", big5("王小明"), test::Rights{}, shop);
  auto window = logIn("SHOPPER", "PW");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->StatusBar1->panelText(0), big5("員工: 王小明   倉庫: 門市"));
  EXPECT_EQ(currentEmployee.branch.getOid(), oid_t(shop));
  ASSERT_EQ(branchDirectory.size(), 2u);
  EXPECT_EQ(branchDirectory.oidAt(0, false), shop);
  EXPECT_EQ(branchDirectory.names(false), (std::vector<std::string>{big5("門市"), big5("總倉")}));
}

// --- the logged-in window

class MainFormTest : public test::LoggedInClient {
 protected:
  void seed() override { addBranchByRequest(big5("門市"), "S"); }
};

TEST_F(MainFormTest, TransfersNeedTwoBranches) {
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  // Goods in, goods out and the branch report open with one branch.
  for (int i = 0; i < 3; ++i) responder.answerWithKey(Qt::Key_Escape);
  mainForm->shiftActionExecute();
  mainForm->poActionExecute();
  mainForm->soActionExecute();
  mainForm->reportActionExecute();
  ASSERT_EQ(responder.shown().size(), 4u);
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("請先進入 [進階設定] 設定倉庫.")});
  EXPECT_EQ(responder.shown()[1].caption, big5("入貨列表"));
  EXPECT_EQ(responder.shown()[2].caption, big5("出貨列表"));
  EXPECT_EQ(responder.shown()[3].caption, big5("倉庫報表"));
}

TEST_F(MainFormTest, BranchListReloadsAfterTheBranchButton) {
  const int32_t added = addBranchByRequest(big5("新店"), "N");
  ScriptedResponder responder;
  responder.add([](Form& f) {
    dynamic_cast<TSettingForm&>(f).branchButtonClick();
    forms::pressKey(&f, Qt::Key_Escape);
  });
  responder.answerWithKey(Qt::Key_Escape);  // the branch list
  mainForm->settingActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
  ASSERT_EQ(branchDirectory.size(), 2u);
  EXPECT_EQ(branchDirectory.oidAt(1, false), added);
  EXPECT_EQ(branchDirectory.names(false)[1], big5("新店"));
}

TEST_F(MainFormTest, FailedBranchListLeavesTheListAsItWas) {
  mainForm->connection.dropSocket();
  mainForm->reloadBranches();
  EXPECT_EQ(branchDirectory.size(), 1u);
}

TEST_F(MainFormTest, F12Closes) {
  forms::pressKey(mainForm.get(), Qt::Key_F12);
  EXPECT_FALSE(mainForm->isVisible());
  EXPECT_FALSE(mainForm->connection.hasSocket());
}

TEST_F(MainFormTest, LostServerIsNoticedAndReconnected) {
  restartOnSamePort();
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  // The first send after the restart may still go out; its reply never comes.
  for (int tick = 0; tick < 3 && responder.shown().empty(); ++tick) mainForm->Timer1Timer();
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("斷線了, 請從新連線.")});
  EXPECT_FALSE(mainForm->Timer1.enabled());
  EXPECT_FALSE(mainForm->connection.hasSocket());

  responder.answerWithKey(Qt::Key_Return);
  mainForm->reconnectButtonClick();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("己成功連線")});
  EXPECT_TRUE(mainForm->Timer1.enabled());
  EXPECT_TRUE(mainForm->connection.hasSocket());
  mainForm->Timer1Timer();  // a poll on the new session: nothing to say
  EXPECT_EQ(responder.shown().size(), 2u);
}

TEST_F(MainFormTest, ReconnectionRefusedOrWithoutServer) {
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  mainForm->loginPassword = "CHANGED";  // as if changed elsewhere since the first login
  mainForm->reconnectButtonClick();
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("密碼錯誤.")});
  EXPECT_FALSE(mainForm->connection.hasSocket());

  server.reset();  // nothing listens any more
  win_socket::default_connect_attempts = 1;
  responder.answerWithKey(Qt::Key_Return);
  mainForm->loginPassword = "QUILT";
  mainForm->reconnectButtonClick();
  win_socket::default_connect_attempts = 5;
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("無法連線")});
  EXPECT_FALSE(mainForm->connection.hasSocket());
}

TEST(ClientSessionTest, LogoutIsFourBytesAndNothingIsRead) {
  test::StandInServer standIn(std::nullopt);
  ClientSession session;
  session.setReadLimitSeconds(1);
  ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(standIn.port())));
  session.logout();
  EXPECT_FALSE(session.hasSocket());
  EXPECT_TRUE(test::pumpUntil([&] { return !standIn.requestCodes().empty(); }));
  EXPECT_EQ(standIn.requestCodes(), std::vector<int32_t>{11});
  // Without a socket nothing goes out and no reply comes.
  PayloadWriter payload;
  payload.putText("Branch");
  EXPECT_FALSE(session.send(protocol::kList, payload));
  EXPECT_FALSE(session.receive(WWWconnection::kMaxReplyLength).has_value());
  session.logout();  // nothing to do
}

// --- the message poll, under a test clock

class MessagePollTest : public test::LoggedInClient {
 protected:
  void seed() override { addEmployeeByRequest("CLERK", "PW", big5("陳大文")); }
  std::pair<std::string, std::string> loginAs() override { return {"CLERK", "PW"}; }

  // A message from the administrator to everybody.
  void sendMessageToAll(const std::string& text) {
    EmpMsg m;
    m.message = text.c_str();
    PayloadWriter body;
    writeRecord(m, body);
    ASSERT_TRUE(requestInsert(*admin, kinds::kEmpMsg, body).accepted());
  }

  forms::TestClock clock;  // made before the window, so it drives the poll
};

TEST_F(MessagePollTest, NewMessagesTurnTheWindowBlueWithOneNotice) {
  ScriptedResponder responder;
  clock.advance(30000);
  EXPECT_TRUE(responder.shown().empty());  // nothing new

  // Messages count when newer than the employee's last reading, to the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (int i = 0; i < 3; ++i) sendMessageToAll(big5("盤點"));
  responder.answerWithKey(Qt::Key_Return);
  clock.advance(29999);
  EXPECT_TRUE(responder.shown().empty());
  clock.advance(1);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("你有 3 個新信息.")});
  EXPECT_EQ(mainForm->color(), TMainForm::kNoticeColor);
  EXPECT_FALSE(mainForm->messageNoticeArmed);

  clock.advance(90000);  // three more polls, still three new messages
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(mainForm->color(), TMainForm::kNoticeColor);

  // With the list open a poll refreshes it instead.
  int refreshed = 0;
  Form list;
  mainForm->empMsgListForm = &list;
  mainForm->refreshMessageList = [&refreshed] { ++refreshed; };
  mainForm->messageNoticeArmed = true;
  clock.advance(30000);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(responder.shown().size(), 1u);
  mainForm->empMsgListForm = nullptr;

  mainForm->empMsgActionExecute();
  EXPECT_EQ(mainForm->color(), forms::Form::buttonFaceColor);
  EXPECT_EQ(mainForm->Timer1.interval(), 30000);
  EXPECT_TRUE(mainForm->messageNoticeArmed);
}

// --- the password change

class PasswordChangeTest : public test::LoggedInClient {
 protected:
  void seed() override { clerk = addEmployeeByRequest("CLERK", "OLDPW", big5("陳大文")); }
  std::pair<std::string, std::string> loginAs() override { return {"CLERK", "OLDPW"}; }

  static ScriptedResponder::Step fill(const char* oldText, const char* newText, const char* verifyText) {
    return [=](Form& f) {
      auto& form = dynamic_cast<TPasswordForm&>(f);
      EXPECT_TRUE(form.oldPassword->visible());
      form.oldPassword->setText(oldText);
      form.newPassword->setText(newText);
      form.verifyPassword->setText(verifyText);
      form.okButton->click();
    };
  }
  int32_t clerk = 0;
};

TEST_F(PasswordChangeTest, WrongOldPasswordThenRightOneThenReconnect) {
  ScriptedResponder responder;
  responder.add(fill("OLDPW", "NEWPW", "NEWPX"));
  responder.answerWithKey(Qt::Key_Return);  // "兩個新密碼不相同."
  responder.add(fill("WRONG", "NEWPW", "NEWPW"));
  responder.answerWithKey(Qt::Key_Return);  // "舊密碼錯誤."
  responder.add(fill("OLDPW", "NEWPW", "NEWPW"));
  responder.answerWithKey(Qt::Key_Return);  // "密碼已成功更改."
  mainForm->passwordActionExecute();
  ASSERT_EQ(responder.shown().size(), 4u);  // the form, then each message
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("兩個新密碼不相同.")});
  EXPECT_EQ(labelsOf(responder, 2), std::vector<std::string>{big5("舊密碼錯誤.")});
  EXPECT_EQ(labelsOf(responder, 3), std::vector<std::string>{big5("密碼已成功更改.")});
  EXPECT_EQ(mainForm->loginPassword, "NEWPW");

  EXPECT_EQ(connect()->login("CLERK", "OLDPW"), -2);
  EXPECT_EQ(connect()->login("CLERK", "NEWPW"), clerk);

  responder.answerWithKey(Qt::Key_Return);
  mainForm->reconnectButtonClick();
  EXPECT_EQ(labelsOf(responder, 4), std::vector<std::string>{big5("己成功連線")});
}

TEST_F(PasswordChangeTest, BlankNewPasswordOrCancelChangesNothing) {
  ScriptedResponder responder;
  responder.add(fill("", "", ""));
  mainForm->passwordActionExecute();
  responder.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });
  mainForm->passwordActionExecute();
  EXPECT_EQ(responder.shown().size(), 2u);  // the two forms, no message
  EXPECT_EQ(connect()->login("CLERK", "OLDPW"), clerk);
}

TEST_F(PasswordChangeTest, LostConnectionCannotChangeIt) {
  mainForm->connection.dropSocket();
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  mainForm->passwordActionExecute();
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("密碼無法更改.")});
}

// --- what a login's outcome says, wherever a login is sent

// A wrong password keeps the client's own texts. A refusal by the server's
// budget of failed logins (the address failed too often) says so, in the
// server's words, at the login, the reconnection and the password change,
// whose old password is checked by a login: never that the password is wrong.
struct LoginOutcomeCase {
  const char* name;
  enum Outcome { wrongPassword, tooManyFailures, accepted } outcome;
  const char* atLogin;           // UTF-8; null: logged in, nothing shown
  const char* atReconnection;    // UTF-8
  const char* atPasswordChange;  // UTF-8
};

void PrintTo(const LoginOutcomeCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kTooManyFailures = "登入失敗次數過多, 請於 600 秒後再試.";

class LoginOutcomeTest : public test::LoggedInClient, public testing::WithParamInterface<LoginOutcomeCase> {
 protected:
  void seed() override { addEmployeeByRequest("CLERK", "OLDPW", big5("陳大文")); }
  std::pair<std::string, std::string> loginAs() override { return {"CLERK", "OLDPW"}; }

  // This address fails once too often: its logins are refused unchecked for
  // ten minutes, longer than any test runs.
  void spendTheBudget() {
    LoginBudget::Rules rules = ops().loginBudget().rules();
    rules.failures = 1;
    rules.windowSeconds = 600;
    rules.delaySeconds = 600;
    ops().loginBudget().setRules(rules);
    EXPECT_EQ(connect()->login("CLERK", "WRONG"), -2);
  }
  // Renders the form shown to a PNG (a budget refusal's message box).
  static void shoot(Form& f, const std::string& name) {
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath(name)));
  }
};

TEST_P(LoginOutcomeTest, EachPlaceOfALoginSaysWhatHappened) {
  const LoginOutcomeCase& c = GetParam();
  const bool refusedByBudget = c.outcome == LoginOutcomeCase::tooManyFailures;
  const std::string typed = c.outcome == LoginOutcomeCase::wrongPassword ? "WRONG" : "OLDPW";
  if (refusedByBudget) spendTheBudget();

  {  // the password change, on the logged-in connection; the new password is
     // the old one, so the logins below need no other
    ScriptedResponder responder;
    responder.add([typed](Form& f) {
      auto& form = dynamic_cast<TPasswordForm&>(f);
      form.oldPassword->setText(typed);
      form.newPassword->setText("OLDPW");
      form.verifyPassword->setText("OLDPW");
      form.okButton->click();
    });
    responder.add([refusedByBudget](Form& f) {
      if (refusedByBudget) shoot(f, "client_password_refused.png");
      forms::pressKey(&f, Qt::Key_Return);
    });
    if (c.outcome != LoginOutcomeCase::accepted) responder.answerWithKey(Qt::Key_Escape);  // the form, still open
    mainForm->passwordActionExecute();
    EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5(c.atPasswordChange)});
    EXPECT_EQ(responder.stepsLeft(), 0u);
  }
  {  // the reconnection
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Return);
    mainForm->loginPassword = typed;
    mainForm->reconnectButtonClick();
    EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5(c.atReconnection)});
  }
  {  // the login dialog of a new start
    ScriptedResponder responder;
    responder.add(typeLogin("CLERK", typed));
    responder.add([refusedByBudget](Form& f) {
      if (refusedByBudget) shoot(f, "client_login_refused.png");
      forms::pressKey(&f, Qt::Key_Return);
    });
    responder.add([refusedByBudget](Form& f) {
      if (refusedByBudget) shoot(f, "client_login_after_refusal.png");
      forms::pressKey(&f, Qt::Key_Escape);
    });
    Window window;
    ASSERT_TRUE(window.run());
    EXPECT_EQ(window.form->loggedIn(), c.atLogin == nullptr);
    EXPECT_EQ(labelsOf(responder, 1),
              c.atLogin ? std::vector<std::string>{big5(c.atLogin)} : std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LoginOutcomeTest,
    testing::Values(LoginOutcomeCase{"WrongPassword", LoginOutcomeCase::wrongPassword, "密碼錯誤", "密碼錯誤.",
                                     "舊密碼錯誤."},
                    LoginOutcomeCase{"TooManyFailures", LoginOutcomeCase::tooManyFailures, kTooManyFailures,
                                     kTooManyFailures, kTooManyFailures},
                    LoginOutcomeCase{"Accepted", LoginOutcomeCase::accepted, nullptr, "己成功連線",
                                     "密碼已成功更改."}),
    [](const testing::TestParamInfo<LoginOutcomeCase>& info) { return std::string(info.param.name); });

// --- screenshot

class MainFormScreenshotTest : public test::LoggedInClient {
 protected:
  void seed() override {
    const int32_t shop = addBranchByRequest(big5("門市"), "S");
    addEmployeeByRequest("CLERK", "PW", big5("陳大文"), test::Rights{}, shop);
  }
  std::pair<std::string, std::string> loginAs() override { return {"CLERK", "PW"}; }
};

TEST_F(MainFormScreenshotTest, MainWindowSettingsMenuAndPasswordForm) {
  EXPECT_TRUE(forms::renderToPng(*mainForm, test::shotPath("client_main.png")));
  ScriptedResponder responder;
  responder.add([](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("client_settings_menu.png")));
    forms::pressKey(&f, Qt::Key_Escape);
  });
  mainForm->settingActionExecute();
  responder.add([](Form& f) {
    auto& form = dynamic_cast<TPasswordForm&>(f);
    form.oldPassword->setText("PW");
    form.newPassword->setText("NEW");
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("client_password.png")));
    forms::pressKey(&f, Qt::Key_Escape);
  });
  mainForm->passwordActionExecute();
  for (const char* name : {"client_main.png", "client_settings_menu.png", "client_password.png"}) {
    EXPECT_GT(std::filesystem::file_size(test::shotPath(name)), 1000u) << name;
  }
}

}  // namespace
}  // namespace varnel
