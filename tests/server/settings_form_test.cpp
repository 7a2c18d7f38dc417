// The settings dialog against a real database: save, save-and-start, cancel,
// the restart notice, bad numbers refused by name with nothing stored and no
// lock held.
#include "server/settings_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/test_support.h"
#include "server/operations/server_records.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

TServerSetupForm& setupForm(Form& form) {
  auto* dialog = dynamic_cast<TServerSetupForm*>(&form);
  EXPECT_NE(dialog, nullptr);
  return *dialog;
}

class SettingsFormTest : public testing::Test {
 protected:
  void SetUp() override {
    registerServerTables();
    ASSERT_TRUE(db.open("VarnelNet"));
    insert(ServerSetup{});
    db.commit();
    host.setListPageSize = [this](int rows) { pageSizes.push_back(rows); };
    host.startServer = [this](int port) { startedPorts.push_back(port); };
  }
  void TearDown() override { db.close(); }

  ServerSetup stored() {
    dbCursor<ServerSetup> setup;
    EXPECT_EQ(setup.selectAll(), 1);
    ServerSetup copy = *setup.get();
    db.commit();
    return copy;
  }

  // Types new texts into the dialog's edits, then presses the key.
  static ScriptedResponder::Step answer(std::string port, std::string maxCount, int key) {
    return [=](Form& f) {
      TServerSetupForm& dialog = setupForm(f);
      dialog.port->setText(port);
      dialog.maxCount->setText(maxCount);
      forms::pressKey(&f, key);
    };
  }

  // A request from another thread completes: the window holds no lock.
  void expectLockFree() {
    auto done = std::async(std::launch::async, [this] {
      db.attach();
      dbCursor<ServerSetup> setup(dbCursorForUpdate);
      int count = setup.selectAll();
      db.detach();
      return count;
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the database lock is still held";
      std::_Exit(1);  // the waiting thread can never be joined
    }
    EXPECT_EQ(done.get(), 1);
  }

  test::TempDir dir;
  tarvoDatabase db;
  ServerSettingsHost host;
  std::vector<int> pageSizes;
  std::vector<int> startedPorts;
};

TEST_F(SettingsFormTest, ShowsTheStoredValuesWithoutHoldingTheLock) {
  ScriptedResponder responder;
  responder.add([this](Form& f) {
    TServerSetupForm& dialog = setupForm(f);
    EXPECT_EQ(dialog.port->text(), "8001");
    EXPECT_TRUE(dialog.autoStart->checked());
    EXPECT_EQ(dialog.maxCount->text(), "25");
    EXPECT_TRUE(dialog.startAction->enabled());
    expectLockFree();
    f.setModalResult(2);
  });
  EXPECT_EQ(serverActionExecute(db, host, nullptr), 2);
  ASSERT_EQ(responder.shown().size(), 1u);
  const auto& shown = responder.shown()[0];
  EXPECT_EQ(shown.caption, big5("伺服器設定"));
  EXPECT_EQ(shown.labels, (std::vector<std::string>{big5("註: 如更改 Port 值, 需要重新執行系統."), big5("伺服器Port:"),
                                                    big5("每次列表傳送數量:")}));
  EXPECT_EQ(shown.buttons,
            (std::vector<std::string>{big5("儲存 F2"), big5("開啟伺服器 F5"), big5("取消 Esc")}));
}

TEST_F(SettingsFormTest, CancelAndTheCloseBoxStoreNothing) {
  for (bool closeBox : {false, true}) {
    ScriptedResponder responder;
    responder.add([closeBox](Form& f) {
      TServerSetupForm& dialog = setupForm(f);
      dialog.port->setText("9000");
      dialog.maxCount->setText("5");
      dialog.autoStart->setChecked(false);
      if (closeBox) {
        f.close();
      } else {
        forms::pressKey(&f, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(serverActionExecute(db, host, nullptr), 2);
    ServerSetup now = stored();
    EXPECT_EQ(now.port, 8001);
    EXPECT_EQ(now.maxCount, 25);
    EXPECT_TRUE(now.autoStart);
    EXPECT_TRUE(pageSizes.empty());
    EXPECT_TRUE(startedPorts.empty());
    EXPECT_EQ(responder.shown().size(), 1u);
  }
}

struct SaveCase {
  const char* name;
  bool running;
  std::string port;
  std::string maxCount;
  int key;
  int expectedResult;
  bool expectRestartNotice;
  std::vector<int> expectedStarts;
};

TEST_F(SettingsFormTest, SaveStoresTheValuesAndActsOnThem) {
  const std::vector<SaveCase> cases = {
      {"F2 without changes", false, "8001", "25", Qt::Key_F2, 1, false, {}},
      {"page size only", true, "8001", "10", Qt::Key_F2, 1, false, {}},
      {"port while running", true, "8123", "25", Qt::Key_F2, 1, true, {}},
      {"port while stopped", false, "8124", "25", Qt::Key_F2, 1, false, {}},
      {"port while stopped and F5", false, "8125", "30", Qt::Key_F5, 6, false, {8125}},
      {"blanks around the numbers", false, " 8126 ", " 7", Qt::Key_F2, 1, false, {}},
  };
  for (const auto& c : cases) {
    dbCursor<ServerSetup> reset(dbCursorForUpdate);
    reset.selectAll();
    reset->port = 8001;
    reset->maxCount = 25;
    reset->maxClient = 4;
    reset.update();
    db.commit();
    host.serverRunning = c.running;
    pageSizes.clear();
    startedPorts.clear();

    ScriptedResponder responder;
    responder.add(answer(c.port, c.maxCount, c.key));
    if (c.expectRestartNotice) responder.answerWithKey(Qt::Key_Return);
    EXPECT_EQ(serverActionExecute(db, host, nullptr), c.expectedResult) << c.name;

    ServerSetup now = stored();
    int port = std::stoi(c.port);
    int maxCount = std::stoi(c.maxCount);
    EXPECT_EQ(now.port, port) << c.name;
    EXPECT_EQ(now.maxCount, maxCount) << c.name;
    EXPECT_EQ(now.maxClient, 4) << c.name;
    EXPECT_EQ(host.listenPort, port) << c.name;
    EXPECT_EQ(pageSizes, std::vector<int>{maxCount}) << c.name;
    EXPECT_EQ(startedPorts, c.expectedStarts) << c.name;
    EXPECT_EQ(responder.unanswered(), 0) << c.name;
    ASSERT_EQ(responder.shown().size(), c.expectRestartNotice ? 2u : 1u) << c.name;
    if (c.expectRestartNotice) {
      EXPECT_EQ(responder.shown()[1].labels,
                std::vector<std::string>{big5("更改 Port 值後, 需要重新執行系統, 才會生效.")});
    }
  }
}

// A port given on the command line is the one this run serves: the dialog
// shows it instead of the stored one, and it is stored only when the dialog
// is saved ("開啟伺服器 F5" saves too).
TEST_F(SettingsFormTest, APortGivenAtStartUpIsShownAndStoredOnlyWhenSaved) {
  struct Case {
    const char* name;
    bool running;
    int key;
    int expectedStoredPort;
    std::vector<int> expectedStarts;
  };
  const std::vector<Case> cases = {
      {"cancelled", false, Qt::Key_Escape, 8001, {}},
      {"F5 while stopped", false, Qt::Key_F5, 8151, {8151}},
      {"F2 while it serves", true, Qt::Key_F2, 8151, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      dbCursor<ServerSetup> reset(dbCursorForUpdate);
      reset.selectAll();
      reset->port = 8001;
      reset.update();
      db.commit();
    }
    host.serverRunning = c.running;
    host.listenPort = 8151;
    host.portGivenAtStartUp = true;
    startedPorts.clear();
    std::string shownPort;
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      shownPort = setupForm(f).port->text();
      forms::pressKey(&f, c.key);
    });
    serverActionExecute(db, host, nullptr);
    EXPECT_EQ(shownPort, "8151");
    EXPECT_EQ(stored().port, c.expectedStoredPort);
    EXPECT_EQ(host.listenPort, 8151);
    EXPECT_EQ(startedPorts, c.expectedStarts);
    EXPECT_EQ(responder.shown().size(), 1u);  // the port served is unchanged: no restart notice
  }
}

TEST_F(SettingsFormTest, F5DoesNothingWhileTheListenerRuns) {
  host.serverRunning = true;
  ScriptedResponder responder;
  responder.add([](Form& f) {
    EXPECT_FALSE(setupForm(f).startServerButton->isEnabled());
    forms::pressKey(&f, Qt::Key_F5);
    EXPECT_TRUE(f.inModalLoop());
    forms::pressKey(&f, Qt::Key_Escape);
  });
  EXPECT_EQ(serverActionExecute(db, host, nullptr), 2);
  EXPECT_TRUE(startedPorts.empty());
}

// A field that holds no number, or one outside its range, is refused in a
// message box that names the field and its range, as the client's address
// dialog refuses its port. The dialog stays open on that field, no lock is
// held, and nothing is stored until a good value is saved or it is cancelled.
TEST_F(SettingsFormTest, BadNumbersAreRefusedByNameAndStoreNothing) {
  const std::string portRefusal = big5("伺服器Port 值不正確, 請輸入 1 到 65535 的數字.");
  const std::string countRefusal = big5("每次列表傳送數量不正確, 請輸入 1 到 100 的數字.");
  struct Case {
    std::string port;
    std::string maxCount;
    int key;
    bool portRefused;  // else the page size is
  };
  const std::vector<Case> cases = {
      {"abc", "25", Qt::Key_F2, true},   {"80a1", "25", Qt::Key_F5, true}, {"", "25", Qt::Key_F2, true},
      {"70000", "25", Qt::Key_F5, true}, {"0", "25", Qt::Key_F2, true},    {"8001", "x", Qt::Key_F2, false},
      {"8001", "0", Qt::Key_F5, false},  {"8002", "-3", Qt::Key_F2, false}, {"8003", "101", Qt::Key_F2, false},
      {"abc", "x", Qt::Key_F2, true},  // the first field is named first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port + " / " + c.maxCount);
    ScriptedResponder responder;
    responder.add(answer(c.port, c.maxCount, c.key));
    responder.answerWithKey(Qt::Key_Return);  // the refusal
    responder.add([&](Form& f) {
      TServerSetupForm& dialog = setupForm(f);
      EXPECT_TRUE(f.inModalLoop());  // still open, on the refused field
      EXPECT_EQ(f.focusWidget(), c.portRefused ? dialog.port : dialog.maxCount);
      expectLockFree();
      forms::pressKey(&f, Qt::Key_Escape);
    });
    EXPECT_EQ(serverActionExecute(db, host, nullptr), 2);
    EXPECT_EQ(responder.unanswered(), 0);
    ASSERT_EQ(responder.shown().size(), 2u);
    EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{c.portRefused ? portRefusal : countRefusal});
    ServerSetup now = stored();
    EXPECT_EQ(now.port, 8001);
    EXPECT_EQ(now.maxCount, 25);
    EXPECT_TRUE(pageSizes.empty());
    EXPECT_TRUE(startedPorts.empty());
  }
}

// What the dialog stores is checked again where it is stored: a bad text
// throws ConvertError with the same message, and the record is unchanged.
TEST_F(SettingsFormTest, SaveSetupRefusesWhatTheDialogWouldRefuse) {
  TServerSetupForm form(nullptr);
  ServerSetup record;
  record.port = 8001;
  record.maxCount = 25;
  form.loadSetup(record);
  form.port->setText("abc");
  try {
    form.saveSetup(record);
    ADD_FAILURE() << "no error for abc";
  } catch (const ConvertError& error) {
    EXPECT_EQ(error.what(), big5("伺服器Port 值不正確, 請輸入 1 到 65535 的數字."));
  }
  EXPECT_EQ(record.port, 8001);
}

TEST_F(SettingsFormTest, Screenshot) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string folder = shots ? std::string(shots) + "/" : std::string();
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, folder + "server_settings.png"));
    setupForm(f).port->setText("abc");
    forms::pressKey(&f, Qt::Key_F2);
  });
  responder.add([&](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, folder + "server_settings_bad_port.png"));
    forms::pressKey(&f, Qt::Key_Return);
  });
  responder.answerWithKey(Qt::Key_Escape);
  serverActionExecute(db, host, nullptr);
  EXPECT_EQ(responder.unanswered(), 0);
}

}  // namespace
}  // namespace varnel
