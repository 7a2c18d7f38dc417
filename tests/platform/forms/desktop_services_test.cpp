// The remaining controls and the desktop services of the layer: date pickers,
// check lists, status bars, up-downs, link labels, memos; the tray, file
// dialogs, shell open and run-and-wait, screen size, date texts and the
// screenshot run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "platform/big5_text.h"
#include "platform/forms/controls.h"
#include "platform/forms/desktop.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/form.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "platform/forms/tray_icon.h"
#include "support/temp_dir.h"

namespace varnel::forms {
namespace {

// Fixture that gives each test a temporary directory and collects every exception message in
// `messages`. TearDown clears the shell opener, file dialog answerer, tray availability and screen
// size overrides, so a value one test pins does not reach the next test.
class DesktopServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Exception messages go into `messages` instead of a dialog, so a test can count refusals such
    // as a character dropped from a memo.
    setExceptionDisplay([this](const std::string& message) { messages.push_back(message); });
  }
  void TearDown() override {
    // Each empty argument drops an override. The screen size test shows this: after it passes an
    // empty size, screenSize() reads a real, non-empty size.
    setExceptionDisplay({});
    setShellOpener({});
    setFileDialogAnswerer({});
    TrayIcon::setAvailableForTests(std::nullopt);
    setScreenSizeForTests({});
  }

  // Writes a shell script with a shebang line into the temporary directory. With `executable`
  // false the mode is 0644, so a test gets a file that exists but cannot be run.
  void writeScript(const std::string& name, const std::string& body, bool executable = true) {
    // The temporary ofstream is flushed and closed at the end of this statement, before chmod
    // touches the file.
    std::ofstream(dir.file(name)) << "#!/bin/sh\n" << body << "\n";
    ::chmod(dir.file(name).c_str(), executable ? 0755 : 0644);
  }

  test::TempDir dir;
  std::vector<std::string> messages;
};

// 2026/12/12 23:59:59 in the tests' zone (UTC+8).
const time_t kEndOfDay = 1797091199;

// setValue from code must not fire onChange, while a user step fires it once. The day step moves
// the whole value by whole days.
TEST_F(DesktopServicesTest, DatePickerShowsTheDateAndKeepsTheTime) {
  Form form;
  auto* picker = new DateTimePicker(&form);
  int changes = 0;
  picker->onChange = [&] { ++changes; };
  picker->setValue(kEndOfDay);
  EXPECT_EQ(picker->text(), QStringLiteral("2026/12/12"));
  EXPECT_EQ(changes, 0);
  // Selecting the day section makes stepBy change the day and not another field. Three steps back
  // are 3 * 86400 = 259200 seconds.
  picker->setCurrentSection(QDateTimeEdit::DaySection);
  picker->stepBy(-3);  // the user picks another day
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picker->value(), kEndOfDay - 3 * 86400) << "the time of day stays 23:59:59";
  EXPECT_EQ(dateTimeText(picker->value()), "2026/12/09 23:59:59");
  EXPECT_EQ(dateText(0), "1970/01/01");
}

// Item i of the check list maps to bit i of the word.
TEST_F(DesktopServicesTest, CheckListItemsAreBitsOfAWord) {
  Form form;
  auto* rights = new CheckListBox(&form);
  for (const char* name : {"登入系統", "入貨管理", "出貨管理", "調貨管理", "貨品管理", "進階管理"}) {
    rights->addItem(big5(name));
  }
  // Only the six low bits survive: 0x1FFFF becomes 0x3F. Unchecking item 1 then clears the bit
  // worth 2, which gives 0x3D.
  rights->setCheckedBits(0x1FFFF);
  EXPECT_EQ(rights->checkedBits(), 0x3Fu) << "only the items there are";
  rights->setChecked(1, false);
  EXPECT_FALSE(rights->checked(1));
  EXPECT_EQ(rights->checkedBits(), 0x3Du);
}

TEST_F(DesktopServicesTest, StatusBarUpDownProgressAndLinkLabel) {
  Form form;
  auto* status = new StatusBar(&form);
  status->addPanel(200, big5("登入員工:"));
  status->setPanelText(0, big5("員工: 王小明   倉庫: 所有"));
  EXPECT_EQ(status->panelCount(), 1);
  EXPECT_EQ(status->panelText(0), big5("員工: 王小明   倉庫: 所有"));

  auto* totalBackup = new UpDown(&form);
  totalBackup->setRange(1, 127);
  // A position above the range is clamped to its top: 200 becomes 127.
  totalBackup->setPosition(200);
  EXPECT_EQ(totalBackup->position(), 127);

  auto* progress = new ProgressBar(&form);
  progress->setPosition(40);
  EXPECT_EQ(progress->position(), 40);

  auto* website = new Label(&form);
  website->setCaption("https://varnel.example");
  std::vector<QUrl> opened;
  // The opener is replaced, so the label click records the URL instead of launching anything.
  setShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  website->onClick = [&] { shellOpenUrl(website->caption()); };
  form.show();
  clickAt(website);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), QStringLiteral("https://varnel.example"));
  EXPECT_EQ(controlClassName(website), "TLabel");
  EXPECT_EQ(controlClassName(status), "TStatusBar");
}

// appendLine adds lines without firing onChange. Typing in the second memo keeps the first two
// characters and drops the last one, and reports one message.
TEST_F(DesktopServicesTest, MemoAppendsLinesWithoutChangeEventsAndRefusesNonBig5) {
  Form form;
  auto* log = new Memo(&form);
  int changes = 0;
  log->onChange = [&] { ++changes; };
  log->appendLine(big5("最多支援 2 個客戶端同一時間連線."));
  log->appendLine(big5("你可以按 [伺服器設定] 鈕設定伺服器."));
  EXPECT_EQ(log->lines(), (std::vector<std::string>{big5("最多支援 2 個客戶端同一時間連線."),
                                                    big5("你可以按 [伺服器設定] 鈕設定伺服器.")}));
  EXPECT_EQ(changes, 0);
  auto* remark = new Memo(&form);
  form.show();
  typeText(remark, "備註한");
  EXPECT_EQ(remark->text(), big5("備註"));
  // The notice is posted by the control, so events must be processed before `messages` is counted.
  QApplication::processEvents();
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(DesktopServicesTest, ComboEnterHookAndSilentIndex) {
  Form form;
  auto* category = new ComboBox(&form);
  category->addItem(big5("飲品"));
  category->addItem(big5("零食"));
  auto* next = new Edit(&form);
  // The key arrives by reference. Setting it to 0 swallows Return, and the hook moves the focus
  // itself.
  category->onKeyPress = [&](int& key) {
    if (key == Qt::Key_Return) {
      key = 0;
      next->setFocus();
    }
  };
  form.setTabOrder({category, next});
  form.show();
  EXPECT_EQ(category->itemIndex(), 0);
  // Index -1 leaves no item selected and makes the text empty.
  category->setItemIndex(-1);
  EXPECT_EQ(category->text(), "");
  pressKey(category, Qt::Key_Return);
  EXPECT_EQ(form.focusWidget(), next);
}

// With a notification area, minimising hides the form and shows the icon. restore() removes the
// icon and brings the form back maximised, and onShow runs only for the first show.
TEST_F(DesktopServicesTest, MinimisedFormGoesToTheTrayAndComesBackWithoutStartUp) {
  TrayIcon::setAvailableForTests(true);
  Form form;
  form.setCaption(big5("庫存管理系統 V.3"));
  int startUps = 0;
  form.onShow = [&] { ++startUps; };
  TrayIcon tray(form);
  form.showMaximized();
  // The show and window state changes are handled through events, so they are processed before
  // each check.
  QApplication::processEvents();
  EXPECT_EQ(startUps, 1);
  form.showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(tray.iconShown());
  EXPECT_TRUE(form.isHidden());
  tray.restore();
  QApplication::processEvents();
  EXPECT_FALSE(tray.iconShown());
  EXPECT_FALSE(form.isHidden());
  EXPECT_TRUE(form.isMaximized()) << "the maximised state is kept";
  EXPECT_EQ(startUps, 1) << "a restore does not run start-up again";
}

// Without a notification area, a minimised form stays visible and no icon appears.
TEST_F(DesktopServicesTest, WithoutANotificationAreaTheFormJustMinimises) {
  TrayIcon::setAvailableForTests(false);
  Form form;
  TrayIcon tray(form);
  form.show();
  form.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(tray.iconShown());
  EXPECT_FALSE(form.isHidden());
}

TEST_F(DesktopServicesTest, FileDialogsPassTheirRequestToTheAnswerer) {
  std::vector<std::pair<FileDialogKind, FileDialogRequest>> asked;
  // The answerer gets the dialog kind and the request. Returning nullopt for an open dialog acts
  // as a cancel; for other kinds it builds initialDir + "/" + fileName + ".tbf".
  setFileDialogAnswerer([&](FileDialogKind kind, const FileDialogRequest& request) -> std::optional<std::string> {
    asked.emplace_back(kind, request);
    if (kind == FileDialogKind::open) return std::nullopt;
    return request.initialDir + "/" + request.fileName + ".tbf";
  });
  FileDialogRequest backup{big5("請輸入備份檔案"), big5("備份檔案 (*.tbf)"), "tbf", dir.path(), "VarnelNet"};
  EXPECT_EQ(askSaveFileName(backup, nullptr), dir.path() + "/VarnelNet.tbf");
  EXPECT_EQ(askOpenFileName(backup, nullptr), std::nullopt);
  // A folder request with empty filter, extension and file name still gets a path back from the
  // answerer.
  EXPECT_TRUE(askFolder({big5("選擇資料夾"), {}, {}, dir.path(), {}}, nullptr).has_value());
  // The answers are recorded in call order, so index 0 is the save dialog and index 2 is the
  // folder dialog.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].first, FileDialogKind::save);
  EXPECT_EQ(asked[0].second.filter, big5("備份檔案 (*.tbf)"));
  EXPECT_EQ(asked[2].first, FileDialogKind::folder);
}

// A missing path and a folder both return false without reaching the opener. A URL with a space is
// refused. The one call that does reach the opener passes the page as a local-file URL.
TEST_F(DesktopServicesTest, ShellOpensOnlyFilesThatExist) {
  std::vector<QUrl> opened;
  setShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_FALSE(shellOpenFile(dir.file("server_help/index.htm")));
  EXPECT_FALSE(shellOpenFile(dir.path())) << "a folder is not a page";
  std::ofstream(dir.file("index.htm")) << "<html></html>";
  EXPECT_TRUE(shellOpenFile(dir.file("index.htm")));
  EXPECT_FALSE(shellOpenUrl("http://exa mple.com/"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.file("index.htm"))));
}

// runProgramAndWait gives the script's exit status, here 3, and -1 when the program is missing or
// not executable. The data file proves the call waited for the script to finish.
TEST_F(DesktopServicesTest, RunAndWaitReturnsTheExitStatusOfPresentProgramsOnly) {
  writeScript("IR_Read", "echo 4710001 > data.txt\nexit 3");
  writeScript("NotExecutable", "exit 0", false);
  EXPECT_EQ(runProgramAndWait(dir.file("IR_Read")), 3);
  std::ifstream data(dir.file("data.txt"));
  std::string reading;
  data >> reading;
  EXPECT_EQ(reading, "4710001") << "the program ran to its end before the call returned";
  EXPECT_EQ(runProgramAndWait(dir.file("Missing")), -1);
  EXPECT_EQ(runProgramAndWait(dir.file("NotExecutable")), -1);
  EXPECT_FALSE(startProgram(dir.file("Missing")));
  EXPECT_FALSE(startProgram(dir.file("NotExecutable")));
}

// startProgram returns without waiting. The loop then polls up to 200 times at 25 ms, about 5
// seconds, for the file the script touches.
TEST_F(DesktopServicesTest, StartProgramDoesNotWait) {
  writeScript("TarvoUpdate", "touch started");
  ASSERT_TRUE(startProgram(dir.file("TarvoUpdate")));
  // The updater runs on its own; wait (boundedly) for its trace.
  for (int i = 0; i < 200 && !QFile::exists(QString::fromStdString(dir.file("started"))); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("started"))));
}

// A pinned time is what currentTime() returns. Passing nullopt goes back to the real clock, which
// reads later than the pinned noon.
TEST_F(DesktopServicesTest, NowCanBePinnedOnALeapDay) {
  const time_t leapDayNoon = 1709179200;  // 2024/02/29 12:00:00 at UTC+8
  setCurrentTimeForTests(leapDayNoon);
  EXPECT_EQ(dateTimeText(currentTime()), "2024/02/29 12:00:00");
  setCurrentTimeForTests(std::nullopt);
  EXPECT_GT(currentTime(), leapDayNoon);
}

TEST_F(DesktopServicesTest, ScreenSizeCanBePinned) {
  setScreenSizeForTests(QSize(800, 600));
  EXPECT_EQ(screenSize(), QSize(800, 600));
  // An empty size drops the pin, and the real screen size is read.
  setScreenSizeForTests({});
  EXPECT_FALSE(screenSize().isEmpty());
}

// The value after "--screenshot" is returned. With argc 2 that value lies outside the counted
// arguments, so the result is nullopt.
TEST_F(DesktopServicesTest, ScreenshotArgumentIsFound) {
  char program[] = "VarnelServer";
  char flag[] = "--screenshot";
  char file[] = "/tmp/shot.png";
  char* argv[] = {program, flag, file, nullptr};
  EXPECT_EQ(screenshotArgument(3, argv), std::string("/tmp/shot.png"));
  EXPECT_EQ(screenshotArgument(2, argv), std::nullopt);
}

// The screenshot run ends the process, so it runs in a child of its own.
TEST_F(DesktopServicesTest, ScreenshotRunRendersTheWindowAfterStartUpAndEnds) {
  // The "fast" style runs the statement in a forked child at once. The screenshot run ends the
  // process with code 0 after rendering, so reaching _Exit(2) would fail the expectation.
  GTEST_FLAG_SET(death_test_style, "fast");
  std::string path = dir.file("main.png");
  EXPECT_EXIT(
      {
        Form window;
        window.setClientSize(640, 480);
        auto* label = new Label(&window);
        label->setBounds(10, 10, 300, 30);
        window.onShow = [label] { label->setCaption(big5("總登入: 0")); };  // start-up work
        window.show();
        scheduleScreenshot(window, path);
        QApplication::exec();
        std::_Exit(2);  // not reached
      },
      testing::ExitedWithCode(0), "");
  // The parent reads the PNG the child wrote. Its size matches the 640 x 480 client size that was
  // set.
  QImage image(QString::fromStdString(path));
  EXPECT_EQ(image.size(), QSize(640, 480));
}

}  // namespace
}  // namespace varnel::forms
