// An edit or a memo with a bound in Big5 bytes: typing stops at the bound,
// pasted or dropped text is cut to fit where it goes in, a Big5 character is
// never cut in half, and a text set from code is shown whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTextCursor>
#include <string>

#include "platform/big5_text.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/test_support.h"

namespace varnel::forms {
namespace {

// A memo whose drop path a test can reach.
class DropTarget : public Memo {
 public:
  using Memo::Memo;
  using Memo::insertFromMimeData;
};

class ByteBound : public testing::Test {
 protected:
  static void paste(QWidget* widget, const std::string& utf8Text) {
    QApplication::clipboard()->setText(QString::fromUtf8(utf8Text.c_str()));
    pressKey(widget, Qt::Key_V, Qt::ControlModifier);
  }
  Form form;
};

TEST_F(ByteBound, AnEditTakesTypedAndPastedTextUpToItsBound) {
  struct Case {
    const char* name;
    size_t bound;
    std::string before;  // UTF-8, the cursor at its end unless `at` says
    int at;              // cursor position in characters; -1: at the end
    std::string typed;   // typed character by character
    std::string pasted;  // then pasted
    std::string after;   // UTF-8
    bool upperCase = false;
  } cases[] = {
      {"typing stops at the bound", 6, "", -1, "abcdefgh", "", "abcdef"},
      {"a Chinese character that would pass it is left out", 6, "", -1, "abcde中", "", "abcde"},
      {"Chinese up to the bound", 6, "", -1, "a中文字", "", "a中文"},
      {"a paste is cut to the room left", 6, "ab", -1, "", "中文字", "ab中文"},
      {"a paste is never cut inside a character", 5, "ab", -1, "", "中文字", "ab中"},
      {"a paste in the middle keeps what follows", 6, "abcd", 2, "", "中文字", "ab中cd"},
      {"a paste over a selection", 4, "abcd", -2, "", "中文字", "中文"},
      {"a character like the one after it", 3, "ab", 0, "a", "", "aab"},
      {"upper case and a bound", 4, "", -1, "ab", "cdef", "ABCD", true},
      {"no bound", 0, "", -1, "", std::string(300, 'x'), std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* edit = new Edit(&form);
    edit->setUpperCase(c.upperCase);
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
  typeText(edit, "g");
  EXPECT_EQ(edit->text(), "abcdef") << "it does not grow";
  pressKey(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "abcde");
  paste(edit, "xyz");
  EXPECT_EQ(edit->text(), "abcde") << "nor does a paste make it grow again";
}

TEST_F(ByteBound, AMemoTakesTypedPastedAndComposedTextUpToItsBound) {
  auto* memo = new DropTarget(&form);
  memo->setByteBound(7);
  form.show();
  memo->setFocus();
  typeText(memo, "ab");
  pressKey(memo, Qt::Key_Return);  // a line break counts one byte
  typeText(memo, "中文字");
  EXPECT_EQ(memo->text(), big5("ab\n中文"));
  EXPECT_EQ(memo->text().size(), 7u);

  memo->setText("ab");
  memo->moveCursor(QTextCursor::End);
  paste(memo, "中文字");
  EXPECT_EQ(memo->text(), big5("ab中文")) << "cut at a character boundary: 6 of 7 bytes";
  memo->selectAll();
  paste(memo, "中文字典好");
  EXPECT_EQ(memo->text(), big5("中文字"));

  // A composed (input method) text is cut the same way.
  memo->setText("abcde");
  memo->moveCursor(QTextCursor::End);
  QInputMethodEvent composed;
  composed.setCommitString(QString::fromUtf8("中文"));
  QApplication::sendEvent(memo, &composed);
  EXPECT_EQ(memo->text(), big5("abcde中"));

  // A dropped text is cut too.
  memo->setText("abcdef");
  memo->moveCursor(QTextCursor::End);
  QMimeData dropped;
  dropped.setText(QString::fromUtf8("中文"));
  memo->insertFromMimeData(&dropped);
  EXPECT_EQ(memo->text(), "abcdef");

  // A longer text from code is shown whole; keys then only shrink it.
  memo->setText(std::string(10, 'x'));
  memo->moveCursor(QTextCursor::End);
  typeText(memo, "y");
  EXPECT_EQ(memo->text(), std::string(10, 'x'));
  pressKey(memo, Qt::Key_Backspace);
  EXPECT_EQ(memo->text(), std::string(9, 'x'));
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
