// An edit or a memo with a bound in Big5 bytes: what the user types, pastes,
// drops or composes goes in whole or not at all, and a refusal is told (a
// key past the bound, a text put in that does not fit); a password edit
// past its bound is emptied, so no password is ever sent cut. A Big5
// character counts its two bytes, and a text set from code is shown whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextCursor>
#include <string>
#include <vector>

#include "platform/big5_text.h"
#include "platform/forms/controls.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/form.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/test_support.h"
#include "platform/number_format.h"

namespace varnel::forms {
namespace {

// A memo whose drop path a test can reach.
class DropTarget : public Memo {
 public:
  using Memo::Memo;
  using Memo::insertFromMimeData;
};

// The notices, as the user reads them (Big5).
std::string full(const char* most) {
  return big5("這一欄最多 ") + big5(most) + big5(", 已經滿了. 多打的字沒有加入.");
}
std::string tooLong(int bytes, int room, const char* most) {
  return big5("要加入的文字太長 (") + InsertThousandsSeparators(std::to_string(bytes)) +
         big5(" 個英數字的長度, 一個中文字算兩個), 這一欄還可以加入 ") + InsertThousandsSeparators(std::to_string(room)) +
         big5(" 個 (最多 ") + big5(most) + big5("). 文字沒有加入, 請先刪減再加入.");
}
std::string secretEmptied(const char* most) {
  return big5("密碼最多 ") + big5(most) + big5(". 輸入的密碼超過上限, 已經清除, 請重新輸入.");
}

class ByteBound : public testing::Test {
 protected:
  void SetUp() override {
    setExceptionDisplay([this](const std::string& message) { notices.push_back(message); });
  }
  void TearDown() override { setExceptionDisplay({}); }

  static void paste(QWidget* widget, const std::string& utf8Text) {
    QApplication::clipboard()->setText(QString::fromUtf8(utf8Text.c_str()));
    pressKey(widget, Qt::Key_V, Qt::ControlModifier);
  }
  // The notices shown since the last call (they are posted by the control).
  std::vector<std::string> takeNotices() {
    QApplication::processEvents();
    std::vector<std::string> taken;
    taken.swap(notices);
    return taken;
  }

  Form form;
  std::vector<std::string> notices;  // Big5, as shown
};

TEST_F(ByteBound, AnEditTakesTypedAndPastedTextWholeOrNotAtAllAndSaysSo) {
  struct Case {
    const char* name;
    size_t bound;
    std::string before;  // UTF-8, the cursor at its end unless `at` says
    int at;              // cursor position in characters; -1: at the end; -2: all selected
    std::string typed;   // typed character by character
    std::string pasted;  // then pasted
    std::string after;   // UTF-8
    std::vector<std::string> notices;
    bool upperCase = false;
    bool secret = false;
  } cases[] = {
      {"typing stops at the bound, and says so", 6, "", -1, "abcdefgh", "", "abcdef", {full("3 個中文字或 6 個英數字")}},
      {"a Chinese character that would pass it is refused", 6, "", -1, "abcde中", "", "abcde",
       {full("3 個中文字或 6 個英數字")}},
      {"Chinese up to the bound", 6, "", -1, "a中文字", "", "a中文", {full("3 個中文字或 6 個英數字")}},
      {"typing to the bound says nothing", 6, "", -1, "a中文", "", "a中文", {}},
      {"a paste that fits goes in", 6, "ab", -1, "", "中文", "ab中文", {}},
      {"a paste that does not fit is refused whole", 6, "ab", -1, "", "中文字", "ab",
       {tooLong(6, 4, "3 個中文字或 6 個英數字")}},
      {"a paste in the middle keeps what follows", 6, "abcd", 2, "", "中", "ab中cd", {}},
      {"a paste over a selection counts what it replaces", 4, "abcd", -2, "", "中文", "中文", {}},
      {"a paste too long for the whole field", 4, "abcd", -2, "", "中文字", "abcd",
       {tooLong(6, 4, "2 個中文字或 4 個英數字")}},
      {"a character like the one after it", 3, "ab", 0, "a", "", "aab", {}},
      {"upper case and a bound", 4, "", -1, "ab", "cdef", "AB", {tooLong(4, 2, "2 個中文字或 4 個英數字")}, true},
      {"no bound", 0, "", -1, "", std::string(300, 'x'), std::string(300, 'x'), {}},
      {"a password at its bound", 6, "", -1, "abcdef", "", "abcdef", {}, false, true},
      {"a password typed past its bound is emptied", 6, "", -1, "abcdefg", "", "",
       {secretEmptied("3 個中文字或 6 個英數字")}, false, true},
      {"a password pasted past its bound is emptied", 6, "ab", -1, "", "cdefg", "",
       {secretEmptied("3 個中文字或 6 個英數字")}, false, true},
      {"the bound of a one-line text", 256, std::string(255, 'x'), -1, "中", "", std::string(255, 'x'),
       {full("128 個中文字或 256 個英數字")}},
      {"a password of a one-line text", 256, std::string(256, 'x'), -1, "y", "", "",
       {secretEmptied("128 個中文字或 256 個英數字")}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* edit = new Edit(&form);
    edit->setUpperCase(c.upperCase);
    edit->setPasswordMask(c.secret);
    edit->setByteBound(c.bound);
    form.show();
    edit->setFocus();
    edit->setText(utf8ToBig5(c.before));
    if (c.at >= 0) edit->setCursorPosition(c.at);
    if (c.at == -2) edit->selectAll();
    typeText(edit, c.typed);
    if (!c.pasted.empty()) paste(edit, c.pasted);
    EXPECT_EQ(edit->text(), utf8ToBig5(c.after));
    EXPECT_LE(edit->text().size(), c.bound == 0 ? SIZE_MAX : c.bound);
    EXPECT_EQ(takeNotices(), c.notices);
    delete edit;
  }
}

TEST_F(ByteBound, AnEditShowsATextFromCodeWholeAndLetsItShrink) {
  auto* edit = new Edit(&form);
  edit->setByteBound(4);
  form.show();
  edit->setFocus();
  edit->setText("abcdef");  // a stored text longer than the bound
  EXPECT_EQ(edit->text(), "abcdef");
  EXPECT_TRUE(takeNotices().empty());
  typeText(edit, "g");
  EXPECT_EQ(edit->text(), "abcdef") << "it does not grow";
  EXPECT_EQ(takeNotices().size(), 1u);
  pressKey(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "abcde");
  paste(edit, "xyz");
  EXPECT_EQ(edit->text(), "abcde") << "nor does a paste make it grow again";
  EXPECT_EQ(takeNotices().size(), 1u);
}

TEST_F(ByteBound, AMemoTakesTypedPastedAndComposedTextWholeOrNotAtAllAndSaysSo) {
  const char* most = "3 個中文字或 7 個英數字";
  auto* memo = new DropTarget(&form);
  memo->setByteBound(7);
  form.show();
  memo->setFocus();
  typeText(memo, "ab");
  pressKey(memo, Qt::Key_Return);  // a line break counts one byte
  typeText(memo, "中文字");
  EXPECT_EQ(memo->text(), big5("ab\n中文"));
  EXPECT_EQ(takeNotices(), std::vector<std::string>{full(most)});

  memo->setText("ab");
  memo->moveCursor(QTextCursor::End);
  paste(memo, "中文字");
  EXPECT_EQ(memo->text(), "ab") << "6 bytes where 5 are left: nothing of it";
  EXPECT_EQ(takeNotices(), std::vector<std::string>{tooLong(6, 5, most)});
  memo->selectAll();
  paste(memo, "中文字典好");
  EXPECT_EQ(memo->text(), "ab");
  EXPECT_EQ(takeNotices(), std::vector<std::string>{tooLong(10, 7, most)});
  memo->selectAll();
  paste(memo, "中文字");
  EXPECT_EQ(memo->text(), big5("中文字"));
  EXPECT_TRUE(takeNotices().empty());

  // A composed (input method) text goes in whole or not at all.
  memo->setText("abcde");
  memo->moveCursor(QTextCursor::End);
  QInputMethodEvent composed;
  composed.setCommitString(QString::fromUtf8("中文"));
  QApplication::sendEvent(memo, &composed);
  EXPECT_EQ(memo->text(), "abcde");
  EXPECT_EQ(takeNotices(), std::vector<std::string>{tooLong(4, 2, most)});

  // So does a dropped text.
  memo->setText("abcdef");
  memo->moveCursor(QTextCursor::End);
  QMimeData dropped;
  dropped.setText(QString::fromUtf8("中文"));
  memo->insertFromMimeData(&dropped);
  EXPECT_EQ(memo->text(), "abcdef");
  EXPECT_EQ(takeNotices(), std::vector<std::string>{tooLong(4, 1, most)});

  // A longer text from code is shown whole; keys then only shrink it.
  memo->setText(std::string(10, 'x'));
  memo->moveCursor(QTextCursor::End);
  typeText(memo, "y");
  EXPECT_EQ(memo->text(), std::string(10, 'x'));
  EXPECT_EQ(takeNotices(), std::vector<std::string>{full(most)});
  pressKey(memo, Qt::Key_Backspace);
  EXPECT_EQ(memo->text(), std::string(9, 'x'));
}

// A staff message's memo takes 32 KB: a text pasted one byte over is refused
// whole and said so, never stored cut.
TEST_F(ByteBound, AMemoOfThirtyTwoKilobytesRefusesAPasteOneByteOver) {
  auto* memo = new Memo(&form);
  memo->setByteBound(32 * 1024);
  form.show();
  memo->setFocus();
  paste(memo, std::string(32 * 1024 + 1, 'x'));
  EXPECT_EQ(memo->text(), "");
  EXPECT_EQ(takeNotices(), std::vector<std::string>{tooLong(32769, 32768, "16,384 個中文字或 32,768 個英數字")});
  paste(memo, std::string(32 * 1024, 'x'));
  EXPECT_EQ(memo->text().size(), 32u * 1024);
  EXPECT_TRUE(takeNotices().empty());
}

TEST(Big5Length, CountsOneForAsciiAndTwoForAnyOtherCharacter) {
  EXPECT_EQ(big5Length(QString::fromUtf8("ab中文")), 6u);
  EXPECT_EQ(big5Start(QString::fromUtf8("ab中文"), 5), QString::fromUtf8("ab中"));
  EXPECT_EQ(big5Start(QString::fromUtf8("ab中文"), 6), QString::fromUtf8("ab中文"));
  EXPECT_EQ(big5Start(QString::fromUtf8("ab中文"), 0), QString());
  EXPECT_EQ(big5Length(QString::fromStdString(std::string(300, 'x'))), 300u);
}

}  // namespace
}  // namespace varnel::forms
