// The warning question and the about box: keys and results, the single-button
// form, the links, unattended runs that show nothing, and screenshots.
#include "server/server_dialogs.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "platform/big5_text.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Hands a case the warning box's buttons. A form of any other type is recorded as a failure
// through EXPECT_NE instead of stopping the case.
TWarningForm& warning(Form& form) {
  auto* box = dynamic_cast<TWarningForm*>(&form);
  EXPECT_NE(box, nullptr);
  return *box;
}

// Screenshots go to VARNEL_SHOTS when it is set, else into the test's folder.
std::string shotPath(const std::string& name) {
  const char* dir = std::getenv("VARNEL_SHOTS");
  return (dir ? std::string(dir) + "/" : std::string()) + name;
}

class ServerDialogsTest : public testing::Test {
 protected:
  // Both hooks are process-wide, and their lambdas capture one test's locals, so each test clears
  // them before a later test could call them.
  void TearDown() override {
    setUnattendedNotice(nullptr);
    forms::setShellOpener(nullptr);
  }
  test::TempDir dir;
};

// One scripted reply to the warning: showYes picks the two-button or single-button form, answer
// acts on the shown form, and expected is what AskWarning must return.
struct AnswerCase {
  const char* name;
  bool showYes;
  std::function<void(Form&)> answer;
  bool expected;
};

TEST_F(ServerDialogsTest, WarningIsTrueOnlyForAShownYes) {
  // key(k) builds a step that presses k on whatever form is shown, so key cases take the same
  // shape as the button cases.
  auto key = [](int k) { return [k](Form& f) { forms::pressKey(&f, k); }; };
  // Only F4 and the Yes button on the two-button form give true; Enter pressed at once gives
  // false.
  const std::vector<AnswerCase> cases = {
      {"F4", true, key(Qt::Key_F4), true},
      {"Yes button", true, [](Form& f) { warning(f).YesButton->click(); }, true},
      {"Esc", true, key(Qt::Key_Escape), false},
      {"No button", true, [](Form& f) { warning(f).NoButton->click(); }, false},
      {"close box", true, [](Form& f) { f.close(); }, false},
      {"Enter right after opening", true, key(Qt::Key_Return), false},
      {"F4 on a plain warning", false,
       [](Form& f) {
         // On the plain form F4 leaves the box open, so the step checks the loop still runs and
         // then ends it with Esc.
         forms::pressKey(&f, Qt::Key_F4);
         EXPECT_TRUE(f.inModalLoop());
         forms::pressKey(&f, Qt::Key_Escape);
       },
       false},
      {"plain warning's button", false, [](Form& f) { warning(f).NoButton->click(); }, false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so shown() and unanswered() hold only this case's form.
    ScriptedResponder responder;
    responder.add(c.answer);
    EXPECT_EQ(AskWarning(big5("修復會取代現有的資料庫, 確定嗎?"), nullptr, c.showYes), c.expected) << c.name;
    // Zero unanswered steps means the box really opened and the step ran.
    EXPECT_EQ(responder.unanswered(), 0) << c.name;
    ASSERT_EQ(responder.shown().size(), 1u) << c.name;
    const auto& shown = responder.shown()[0];
    EXPECT_EQ(shown.caption, big5("警告信息"));
    EXPECT_EQ(shown.labels, std::vector<std::string>{big5("修復會取代現有的資料庫, 確定嗎?")});
    // showYes decides the buttons: an F4 yes with an Esc no, or a single Esc close button.
    if (c.showYes) {
      EXPECT_EQ(shown.buttons, (std::vector<std::string>{big5("是, 確定 F4"), big5("不是, 取消 Esc")})) << c.name;
    } else {
      EXPECT_EQ(shown.buttons, std::vector<std::string>{big5("關閉 Esc")}) << c.name;
    }
  }
}

TEST_F(ServerDialogsTest, AboutBoxShowsTitleVersionAndOpensItsLinks) {
  std::vector<std::string> opened;
  // Link clicks are recorded as URLs instead of being opened; returning true reports the open as
  // done.
  forms::setShellOpener([&opened](const QUrl& url) {
    opened.push_back(url.toString().toStdString());
    return true;
  });
  ScriptedResponder responder;
  responder.add([](Form& f) {
    auto& about = dynamic_cast<TAboutForm&>(f);
    EXPECT_EQ(about.title->caption(), big5("庫存管理系統 V.3"));
    EXPECT_EQ(about.version->caption(), big5("伺服器 2018"));
    forms::clickAt(about.email);
    forms::clickAt(about.website);
    // Clicking a link leaves the box open, so Esc is still needed to end it.
    EXPECT_TRUE(f.inModalLoop());
    forms::pressKey(&f, Qt::Key_Escape);
  });
  showServerAbout(big5("庫存管理系統 V.3"), nullptr);
  EXPECT_EQ(responder.unanswered(), 0);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].caption, big5("關於我們"));
  EXPECT_EQ(responder.shown()[0].buttons, std::vector<std::string>{big5("關閉 Esc")});
  const auto& labels = responder.shown()[0].labels;
  // Each fixed label is searched for anywhere in the list, so their order is not checked.
  for (const char* text : {"聯絡方法: ", "請按此填寫咨詢表格", "公司網站: "}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), big5(text)), labels.end()) << text;
  }
  // The order follows the clicks: email opens the contact page, then website opens the site.
  EXPECT_EQ(opened, (std::vector<std::string>{kMakerContactPage, kMakerWebsite}));
}

TEST_F(ServerDialogsTest, UnattendedRunsShowNothingAndTellTheNotice) {
  std::vector<std::string> notices;
  setUnattendedNotice([&notices](const std::string& text) { notices.push_back(text); });
  ScriptedResponder responder;
  // The queued F4 is never used: stepsLeft stays 1, which proves no form opened, and AskWarning
  // still returns false.
  responder.answerWithKey(Qt::Key_F4);
  EXPECT_FALSE(AskWarning(big5("修復會取代現有的資料庫, 確定嗎?"), nullptr, true));
  showServerAbout(big5("庫存管理系統 V.3"), nullptr);
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_EQ(responder.stepsLeft(), 1u);
  // The warning is told as caption, ": " and text; the about box as title and version joined by a
  // space.
  EXPECT_EQ(notices, (std::vector<std::string>{big5("警告信息: 修復會取代現有的資料庫, 確定嗎?"),
                                               big5("庫存管理系統 V.3 伺服器 2018")}));
}

TEST_F(ServerDialogsTest, Screenshots) {
  std::vector<std::string> written;
  ScriptedResponder responder;
  // Steps are used in the order forms open, so these two match the two AskWarning calls below and
  // the third matches the about box.
  for (const char* name : {"server_warning.png", "server_warning_plain.png"}) {
    responder.add([&written, name](Form& f) {
      EXPECT_TRUE(forms::renderToPng(f, shotPath(name)));
      written.push_back(shotPath(name));
      f.setModalResult(2);
    });
  }
  responder.add([&written](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, shotPath("server_about.png")));
    written.push_back(shotPath("server_about.png"));
    f.setModalResult(1);
  });
  AskWarning(big5("修復會取代現有的資料庫, 確定嗎?"), nullptr, true);
  AskWarning(big5("備份失敗."), nullptr, false);
  showServerAbout(big5("庫存管理系統 V.3"), nullptr);
  ASSERT_EQ(written.size(), 3u);
  // A size above 1000 bytes checks that a real picture, not an empty file, was written.
  for (const auto& path : written) EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
}

// With a display, an option the program refuses is shown in a box as well as
// written on the standard error stream; a character of the value that has
// no Big5 form shows as "?". Unattended, nothing waits for a person.
TEST_F(ServerDialogsTest, ARefusedOptionIsShownInABox) {
  // An emoji with no Big5 form becomes "?"; a 100-W host is cut to 20 W plus "..."; a 24-W host in
  // a shorter message stays whole.
  struct Case {
    std::string refusal;  // UTF-8, as the standard error stream has it
    std::string shown;    // Big5
  } cases[] = {
      {"--listen 的主機 \"no-such-host.invalid\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.",
       big5("--listen 的主機 \"no-such-host.invalid\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.")},
      {"--port 的值 \"\xF0\x9F\x98\x80\" 不正確: 請輸入 0 到 65535 的整數.",
       big5("--port 的值 \"?\" 不正確: 請輸入 0 到 65535 的整數.")},
      // A long value, shortened in the box with a mark (its line keeps it whole).
      {"--listen 的主機 \"" + std::string(100, 'W') + "\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.",
       big5("--listen 的主機 \"" + std::string(20, 'W') +
            "...\" 找不到 IPv4 位址: 請輸入這部電腦的 IPv4 位址, 或能查到它的名稱.")},
      {"--listen 的主機 \"" + std::string(24, 'W') + "\" 找不到 IPv4 位址.",
       big5("--listen 的主機 \"" + std::string(24, 'W') + "\" 找不到 IPv4 位址.")},
  };
  // Pre-incremented, so the pictures are numbered from 1 to 4, one for each case.
  int shot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    ScriptedResponder responder;
    responder.add([&shot](Form& box) {
      EXPECT_TRUE(forms::renderToPng(box, shotPath("server_refused_option" + std::to_string(++shot) + ".png")));
      forms::pressKey(&box, Qt::Key_Return);
    });
    showRefusedOption(c.refusal);
    EXPECT_EQ(responder.unanswered(), 0);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{c.shown});
  }
  std::vector<std::string> told;
  setUnattendedNotice([&told](const std::string& text) { told.push_back(text); });
  ScriptedResponder responder;
  // Unattended, the box is skipped and the notice is not called either, since the standard error
  // line already carries the refusal.
  showRefusedOption(cases[0].refusal);
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_TRUE(told.empty()) << "its line on the standard error stream says it";
}

}  // namespace
}  // namespace varnel
