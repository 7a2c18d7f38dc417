// The message box, the question and the text prompt, answered by the scripted
// responder: their texts, keys and results; and screenshots of the first two.
#include "platform/forms/dialog_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Casts the form given to a responder step to the yes/no dialog, so its message label and buttons
// can be reached. The expectation records a dialog of another type.
TYesNoForm& yesNo(Form& form) {
  auto* box = dynamic_cast<TYesNoForm*>(&form);
  EXPECT_NE(box, nullptr);
  return *box;
}

// Same as yesNo, for the text prompt and its edit.
TInputForm& input(Form& form) {
  auto* box = dynamic_cast<TInputForm*>(&form);
  EXPECT_NE(box, nullptr);
  return *box;
}

class DialogHelpersTest : public testing::Test {
 protected:
  test::TempDir dir;
};

// The step checks the layout, then sets modal result 1 to close the box. The button is centred:
// 220 + 120 / 2 = 280, against a width of 559 / 2 = 279.5.
TEST_F(DialogHelpersTest, MessageBoxShowsOneCentredOkButton) {
  ScriptedResponder responder;
  responder.add([](Form& form) {
    TYesNoForm& box = yesNo(form);
    EXPECT_EQ(box.size(), QSize(559, 220));
    EXPECT_EQ(box.msg->geometry(), QRect(32, 24, 489, 113));
    EXPECT_FALSE(box.NoButton->visible());
    EXPECT_EQ(box.YesButton->geometry(), QRect(220, 155, 120, 33));
    EXPECT_EQ(form.focusWidget(), box.YesButton);
    form.setModalResult(1);
  });
  ShowMessageBox(big5("請先按 [進階設定] 鈕設定貨品類別."), nullptr);
  ASSERT_EQ(responder.shown().size(), 1u);
  const auto& shown = responder.shown()[0];
  EXPECT_EQ(shown.caption, big5("信息"));
  EXPECT_EQ(shown.labels, std::vector<std::string>{big5("請先按 [進階設定] 鈕設定貨品類別.")});
  EXPECT_EQ(shown.buttons, std::vector<std::string>{big5("確定")});
}

// Each key must close the box by itself. No dialog may go unanswered and no scripted step may be
// left over.
TEST_F(DialogHelpersTest, MessageBoxClosesWithEnterEscOrF4) {
  for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_F4}) {
    ScriptedResponder responder;
    responder.answerWithKey(key);
    ShowMessageBox(big5("無法連線"), nullptr);
    EXPECT_EQ(responder.unanswered(), 0) << "key " << key;
    EXPECT_EQ(responder.stepsLeft(), 0u);
  }
}

// One way to close the question, and the result AskYesNo must return for it.
struct AnswerCase {
  const char* name;
  std::function<void(Form&)> answer;
  bool expected;
};

// Only F4, Y and the Yes button give true. With the last argument false, Enter right after opening
// answers no.
TEST_F(DialogHelpersTest, QuestionIsTrueOnlyForYes) {
  const std::vector<AnswerCase> cases = {
      {"F4", [](Form& f) { forms::pressKey(&f, Qt::Key_F4); }, true},
      {"Y", [](Form& f) { forms::pressKey(&f, Qt::Key_Y); }, true},
      {"Yes button", [](Form& f) { yesNo(f).YesButton->click(); }, true},
      {"Esc", [](Form& f) { forms::pressKey(&f, Qt::Key_Escape); }, false},
      {"N", [](Form& f) { forms::pressKey(&f, Qt::Key_N); }, false},
      {"No button", [](Form& f) { yesNo(f).NoButton->click(); }, false},
      {"close box", [](Form& f) { f.close(); }, false},
      {"Enter right after opening", [](Form& f) { forms::pressKey(&f, Qt::Key_Return); }, false},
  };
  for (const auto& c : cases) {
    ScriptedResponder responder;
    responder.add(c.answer);
    EXPECT_EQ(AskYesNo(big5("刪除資料編號 'A001' 嗎?"), nullptr, false), c.expected) << c.name;
    ASSERT_EQ(responder.shown().size(), 1u) << c.name;
    EXPECT_EQ(responder.shown()[0].buttons,
              (std::vector<std::string>{big5("是 F4 (&Y)"), big5("否 Esc (&N)")}));
  }
}

// With the last argument true, Enter right after opening answers yes.
TEST_F(DialogHelpersTest, YesFirstGivesYesTheFocus) {
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  EXPECT_TRUE(AskYesNo(big5("刪除 3 個資料嗎?"), nullptr, true));
}

// A message under 50 Big5 bytes sits at top 40, and one of 50 bytes or more sits at top 24. For
// example "刪除 1 個資料嗎?" is 4 + 1 + 1 + 1 + 8 + 1 = 16 bytes, so 40.
TEST_F(DialogHelpersTest, ShortQuestionsSitLowerByBig5Bytes) {
  struct Case {
    std::string text;
    int expectedTop;
  };
  std::string chinese24;
  for (int i = 0; i < 24; ++i) chinese24 += "貨";
  const std::vector<Case> cases = {
      {std::string(49, 'x'), 40},
      {std::string(50, 'x'), 24},
      {big5(chinese24 + "?"), 40},        // 24 * 2 + 1 = 49 bytes
      {big5(chinese24 + "貨"), 24},       // 50 bytes
      {big5("刪除 1 個資料嗎?"), 40},
  };
  for (const auto& c : cases) {
    ScriptedResponder responder;
    int top = -1;
    responder.add([&top](Form& f) {
      top = yesNo(f).msg->top();
      // Any modal result closes the question. Only the label's position matters in this test.
      f.setModalResult(7);
    });
    AskYesNo(c.text, nullptr, false);
    EXPECT_EQ(top, c.expectedTop) << c.text.size() << " bytes";
  }
}

// F4, or Enter with a non-blank text, returns true and writes the text back. Esc returns false and
// leaves the string as it was. A blank text keeps the prompt open on F4 unless allowEmpty is set,
// and always keeps it open on Enter. An initial "UpperCase" gives an empty upper-case edit.
TEST_F(DialogHelpersTest, InputTextReturnsTheTypedTextOrNothing) {
  struct Case {
    const char* name;
    std::string initial;
    bool allowEmpty;
    std::vector<std::function<void(Form&)>> steps;
    bool expected;
    std::string expectedText;
  };
  auto type = [](const char* utf8) { return [utf8](Form& f) { forms::typeText(input(f).inputText, utf8); }; };
  auto key = [](int k) { return [k](Form& f) { forms::pressKey(&f, k); }; };
  // Checks that the key before it did not close the prompt.
  auto stillOpen = [](Form& f) { EXPECT_TRUE(f.inModalLoop()); };
  auto clear = [](Form& f) { input(f).inputText->setText({}); };
  const std::vector<Case> cases = {
      {"typed text and F4", "", false, {type("12"), key(Qt::Key_F4)}, true, "12"},
      {"typed text and Enter", "", false, {type("5"), key(Qt::Key_Return)}, true, "5"},
      {"initial text kept on F4", big5("舊"), false, {key(Qt::Key_F4)}, true, big5("舊")},
      {"Esc leaves the text", big5("舊"), false, {type("x"), key(Qt::Key_Escape)}, false, big5("舊")},
      {"blank and F4 stays open", "", false,
       {type("  "), key(Qt::Key_F4), stillOpen, key(Qt::Key_Escape)}, false, ""},
      {"blank and F4 when blank is allowed", "keep", true, {clear, key(Qt::Key_F4)}, true, ""},
      {"blank and Enter stays open even when allowed", "", true,
       {key(Qt::Key_Return), stillOpen, type("7"), key(Qt::Key_Return)}, true, "7"},
      {"UpperCase gives an empty upper-case edit", "UpperCase", false,
       {[](Form& f) {
          EXPECT_EQ(input(f).inputText->text(), "");
          EXPECT_TRUE(input(f).inputText->upperCase());
        },
        type("ab1"), key(Qt::Key_F4)},
       true, "AB1"},
  };
  for (const auto& c : cases) {
    ScriptedResponder responder;
    for (const auto& step : c.steps) responder.add(step);
    std::string text = c.initial;
    // `text` goes in as the initial value and comes back changed only when the result is true.
    EXPECT_EQ(InputText(big5("請輸入所有分行的最低存量:"), text, nullptr, c.allowEmpty), c.expected) << c.name;
    EXPECT_EQ(text, c.expectedText) << c.name;
    EXPECT_EQ(responder.stepsLeft(), 0u) << c.name;
    EXPECT_EQ(responder.unanswered(), 0) << c.name;
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].caption, big5("輸入字串"));
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{big5("請輸入所有分行的最低存量:")});
    EXPECT_EQ(responder.shown()[0].buttons, (std::vector<std::string>{big5("確定 F4"), big5("取消 Esc")}));
  }
}

// After useMessageBoxForExceptions, an exception thrown by an action shows its what() text as the
// message label. Return closes the box. The display is reset at the end so later tests do not get
// the box.
TEST_F(DialogHelpersTest, ExceptionsAreShownInTheMessageBox) {
  useMessageBoxForExceptions();
  Form form;
  form.actionList().add(big5("儲存 F2"), Qt::Key_F2, [] { throw std::runtime_error("'x' is not a valid integer value"); });
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  form.show();
  forms::pressKey(&form, Qt::Key_F2);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{"'x' is not a valid integer value"});
  forms::setExceptionDisplay({});
}

// The page is looked up under client_help in the given directory. Before the file exists the call
// returns false and the opener is never reached.
TEST_F(DialogHelpersTest, HelpPagesOpenOnlyWhenTheyExist) {
  std::vector<QUrl> opened;
  forms::setShellOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_FALSE(openClientHelpPage(dir.path(), "product.htm"));
  QDir().mkpath(QString::fromStdString(dir.file("client_help")));
  std::ofstream(dir.file("client_help/product.htm")) << "<html></html>";
  EXPECT_TRUE(openClientHelpPage(dir.path(), "product.htm"));
  forms::setShellOpener({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), dir.file("client_help/product.htm"));
}

// Renders the form to a PNG in the test's directory (and, when
// VARNEL_SCREENSHOT_DIR is set, there too, for a person to look at).
void screenshot(Form& form, const std::string& name) {
  // The PNG goes to name + ".png" in the working directory. Its size must equal the dialog's 559 x
  // 220.
  std::string path = name + ".png";
  ASSERT_TRUE(forms::renderToPng(form, path));
  QImage image(QString::fromStdString(path));
  EXPECT_EQ(image.size(), QSize(559, 220));
  if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
    QDir().mkpath(shots);
    forms::renderToPng(form, std::string(shots) + "/" + path);
  }
}

// Every character of the label has a glyph in the font it is drawn with, so no
// character shows as an empty box.
void expectGlyphsFor(const forms::Label& label) {
  // inFont is checked for each UTF-16 unit of the label text. The family the label's font resolves
  // to must be the one named.
  QFontMetrics metrics(label.font());
  const QString text = label.text();
  for (QChar c : text) EXPECT_TRUE(metrics.inFont(c)) << "no glyph for U+" << std::hex << static_cast<int>(c.unicode());
  EXPECT_EQ(QFontInfo(label.font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
}

// The steps answer the dialogs in order: the first answers ShowMessageBox and the second answers
// AskYesNo.
TEST_F(DialogHelpersTest, ScreenshotsOfTheMessageBoxAndTheQuestion) {
  ScriptedResponder responder;
  responder.add([](Form& f) {
    expectGlyphsFor(*yesNo(f).msg);
    screenshot(f, "message_box");
    f.setModalResult(1);
  });
  responder.add([](Form& f) {
    expectGlyphsFor(*yesNo(f).msg);
    screenshot(f, "question");
    f.setModalResult(7);
  });
  ShowMessageBox(big5("這記錄已有其他使用者更改了, 不能更改."), nullptr);
  AskYesNo(big5("刪除資料編號 'A001' 嗎?"), nullptr, false);
  EXPECT_EQ(responder.unanswered(), 0);
}

}  // namespace
}  // namespace varnel
