// The old form library's rules that the layer keeps where Qt differs, each on a
// small form of its own, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

#include "platform/big5_text.h"
#include "platform/forms/alignment.h"
#include "platform/forms/controls.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/form.h"
#include "platform/forms/test_support.h"
#include "platform/forms/timer.h"
#include "support/temp_dir.h"

namespace varnel::forms {
namespace {

// Every test records the messages the layer shows instead of opening boxes.
class FormRulesTest : public testing::Test {
 protected:
  // The display is set anew for each test, and TearDown empties it again, so a later test never
  // appends to the `messages` vector of a fixture that is already gone.
  void SetUp() override {
    setExceptionDisplay([this](const std::string& message) { messages.push_back(message); });
  }
  void TearDown() override { setExceptionDisplay({}); }

  test::TempDir dir;
  std::vector<std::string> messages;  // Big5, in the order shown
};

// `visible()` reports only the flag set on the control itself. Qt's `isVisible()` also needs every
// ancestor to be shown.
TEST_F(FormRulesTest, VisibleIsTheControlsOwnFlag) {
  Form form;
  auto* panel = new Panel(&form);
  auto* button = new Button(panel);
  auto* hidden = new Button(&form);
  hidden->setVisible(false);
  // The form is not on screen, yet its controls read as visible.
  EXPECT_TRUE(button->visible());
  // The form has not been shown, so Qt counts the button as not visible even though its own flag
  // is set.
  EXPECT_FALSE(button->isVisible());
  EXPECT_FALSE(hidden->visible());
  panel->setVisible(false);
  EXPECT_FALSE(panel->visible());
  EXPECT_TRUE(button->visible()) << "hiding the container keeps the child's own flag";
  form.show();
  EXPECT_TRUE(form.showing());
  // Showing the form is still not enough for Qt, because the panel between the form and the button
  // is hidden. The button's own flag is unchanged.
  EXPECT_FALSE(button->isVisible());
  EXPECT_TRUE(button->visible());
}

// Setting a value from code must not run the change or click handler. Only keys and clicks from
// the user do.
TEST_F(FormRulesTest, ValuesSetFromCodeFireNoChangeEvent) {
  Form form;
  auto* edit = new Edit(&form);
  auto* combo = new ComboBox(&form);
  auto* check = new CheckBox(&form);
  auto* date = new DateTimePicker(&form);
  int editChanges = 0, comboChanges = 0, checkClicks = 0, dateChanges = 0;
  edit->onChange = [&] { ++editChanges; };
  combo->onChange = [&] { ++comboChanges; };
  check->onClick = [&] { ++checkClicks; };
  date->onChange = [&] { ++dateChanges; };
  combo->addItem(big5("所有"));
  combo->addItem(big5("飲品"));
  form.show();

  edit->setText(big5("可樂"));
  combo->setItemIndex(1);
  check->setChecked(true);
  date->setValue(1700000000);
  // Four handlers are summed, so a single event from any of these setters fails the test.
  EXPECT_EQ(editChanges + comboChanges + checkClicks + dateChanges, 0);
  EXPECT_EQ(edit->text(), big5("可樂"));
  EXPECT_EQ(combo->text(), big5("飲品"));
  EXPECT_EQ(date->value(), 1700000000);

  // The user's own actions do fire them.
  edit->setFocus();
  // The typed "x" lands after the text set from code, which gives "可樂x" and exactly one change
  // event.
  typeText(edit, "x");
  EXPECT_EQ(editChanges, 1);
  EXPECT_EQ(edit->text(), big5("可樂x"));
  combo->setFocus();
  // Up moves the combo from index 1 to index 0, so the change handler runs once.
  pressKey(combo, Qt::Key_Up);
  EXPECT_EQ(comboChanges, 1);
  EXPECT_EQ(combo->itemIndex(), 0);
  // `click()` toggles the check box from the true set in code to false, and runs `onClick` once.
  check->click();
  EXPECT_EQ(checkClicks, 1);
  EXPECT_FALSE(check->checked());
}

// A form with an edit and a hidden button bound to the Esc action, as the
// message box has.
struct KeyForm {
  // Each action handler captures `this` and counts into the struct's own fields. A `KeyForm` must
  // therefore stay where it was built while its form is in use.
  KeyForm() {
    edit = new Edit(&form);
    edit->setBounds(10, 10, 200, 24);
    save = form.actionList().add(big5("儲存 F2"), Qt::Key_F2, [this] { ++saves; });
    selectAll = form.actionList().add(big5("全選"), Qt::CTRL | Qt::Key_A, [this] { ++selectAlls; });
    cancel = form.actionList().add(big5("取消 Esc"), Qt::Key_Escape, [this] { ++cancels; });
    cancelButton = new Button(&form);
    cancelButton->bindAction(cancel);
    // The button is hidden, but Esc still reaches the action bound to it.
    cancelButton->setVisible(false);
    // The edit is the only entry in the tab order, so focus starts there.
    form.setTabOrder({edit});
  }
  Form form;
  Edit* edit;
  Action* save;
  Action* selectAll;
  Action* cancel;
  Button* cancelButton;
  int saves = 0, selectAlls = 0, cancels = 0;
};

// If the edit saw Ctrl+A it would select its text. The check on `hasSelectedText()` catches that
// case.
TEST_F(FormRulesTest, ActionKeysComeBeforeTheFocusedControlEvenWithTheButtonHidden) {
  KeyForm k;
  k.form.show();
  k.edit->setFocus();
  typeText(k.edit, "abc");
  pressKey(k.edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(k.selectAlls, 1);
  EXPECT_FALSE(k.edit->hasSelectedText()) << "the edit must not see the action's key";
  pressKey(k.edit, Qt::Key_F2);
  pressKey(k.edit, Qt::Key_Escape);
  EXPECT_EQ(k.saves, 1);
  EXPECT_EQ(k.cancels, 1) << "Esc fires although its button is hidden";
  EXPECT_EQ(k.cancelButton->caption(), big5("取消 Esc"));
}

// Disabling every action also disables the buttons bound to them. The action's handler runs
// neither from its key nor from a button click.
TEST_F(FormRulesTest, DisabledActionDoesNothingAndItsButtonFollows) {
  KeyForm k;
  auto* saveButton = new Button(&k.form);
  saveButton->bindAction(k.save);
  k.form.show();
  k.form.actionList().setAllEnabled(false);
  EXPECT_FALSE(saveButton->isEnabled());
  pressKey(k.edit, Qt::Key_F2);
  saveButton->click();
  EXPECT_EQ(k.saves, 0);
  // Enabling the action again enables its button. A new caption on the action is copied onto the
  // bound button.
  k.save->setEnabled(true);
  k.save->setCaption(big5("是, 確定 F4"));
  EXPECT_TRUE(saveButton->isEnabled());
  EXPECT_EQ(saveButton->caption(), big5("是, 確定 F4")) << "a bound button shows the action's caption";
  saveButton->click();
  EXPECT_EQ(k.saves, 1);
}

// A caption set on the button itself overrides the action's caption. Toggling the action's enabled
// state leaves that override in place.
TEST_F(FormRulesTest, AButtonsOwnCaptionStaysWhileItsActionChanges) {
  Form form;
  Action* cancel = form.actionList().add(big5("取消 Esc"), Qt::Key_Escape);
  auto* cancelButton = new Button(&form);
  cancelButton->bindAction(cancel);
  cancelButton->setCaption(big5("退出"));  // view mode
  cancel->setEnabled(false);
  cancel->setEnabled(true);
  EXPECT_EQ(cancelButton->caption(), big5("退出"));
  // Binding the same action again brings back the action's caption. After that, caption changes on
  // the action show on the button again.
  cancelButton->bindAction(cancel);
  EXPECT_EQ(cancelButton->caption(), big5("取消 Esc"));
  cancel->setCaption(big5("關閉 Esc"));
  EXPECT_EQ(cancelButton->caption(), big5("關閉 Esc"));
}

TEST_F(FormRulesTest, EnterGoesToTheFocusedControlNeverToADefaultButton) {
  Form form;
  auto* edit = new Edit(&form);
  auto* first = new Button(&form);
  auto* second = new Button(&form);
  int firstClicks = 0, secondClicks = 0, enters = 0;
  first->onClick = [&] { ++firstClicks; };
  second->onClick = [&] { ++secondClicks; };
  // Setting `key` to 0 marks Enter as consumed by the edit.
  edit->onKeyPress = [&](int& key) {
    if (key == Qt::Key_Return) {
      ++enters;
      key = 0;
    }
  };
  form.setTabOrder({edit, first, second});
  form.show();
  // Enter in the edit goes only to the edit's handler. The first button in the tab order is not
  // clicked, so no button acts as a default.
  pressKey(edit, Qt::Key_Return);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(firstClicks + secondClicks, 0);
  second->setFocus();
  // Enter on a focused button clicks that button and no other.
  pressKey(second, Qt::Key_Return);
  EXPECT_EQ(secondClicks, 1);
  EXPECT_EQ(firstClicks, 0);
}

// Each `showModal` call takes the next queued answer. F2, F3 and F4 set the results 1, 6 and 7.
// The Esc action's `closeForm` and the window's close box both end the loop with 2.
TEST_F(FormRulesTest, ModalResultsArePlainIntegersAndTheFrameGivesTwo) {
  Form form;
  int shows = 0;
  form.onShow = [&] { ++shows; };
  form.actionList().add(big5("儲存 F2"), Qt::Key_F2, [&] { form.setModalResult(1); });
  form.actionList().add(big5("上行 F3"), Qt::Key_F3, [&] { form.setModalResult(6); });
  form.actionList().add(big5("下行 F4"), Qt::Key_F4, [&] { form.setModalResult(7); });
  form.actionList().add(big5("關閉 Esc"), Qt::Key_Escape, [&] { form.closeForm(); });

  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F2);
  responder.answerWithKey(Qt::Key_F3);
  responder.answerWithKey(Qt::Key_F4);
  responder.answerWithKey(Qt::Key_Escape);
  responder.add([](Form& f) { f.close(); });  // the window's close box
  std::vector<int> results;
  for (int i = 0; i < 5; ++i) {
    results.push_back(form.showModal());
    // After `showModal` returns, `modalResult()` holds the same value it returned.
    EXPECT_EQ(form.modalResult(), results.back());
  }
  EXPECT_EQ(results, (std::vector<int>{1, 6, 7, 2, 2}));
  EXPECT_EQ(shows, 5) << "the show handler runs on every show of the same form";
  // Zero unanswered shows means all five queued answers were used.
  EXPECT_EQ(responder.unanswered(), 0);
}

TEST_F(FormRulesTest, EscWithoutAnActionDoesNotCloseAndOnCloseCanVeto) {
  Form form;
  bool allowClose = false;
  int vetoes = 0;
  // Setting the close action to none vetoes the close. Both the result of 1 and the close box are
  // refused this way, which is why `vetoes` ends at 2.
  form.onClose = [&](CloseAction& action) {
    if (!allowClose) {
      action = CloseAction::none;
      ++vetoes;
    }
  };
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Escape);       // no Esc action: nothing happens
  responder.answerWithResult(1);                 // vetoed: stays open
  responder.add([](Form& f) { f.close(); });     // vetoed too
  responder.add([&](Form& f) {
    EXPECT_TRUE(f.inModalLoop());
    EXPECT_EQ(f.modalResult(), 0) << "a vetoed result is reset";
    allowClose = true;
    f.setModalResult(1);
  });
  EXPECT_EQ(form.showModal(), 1);
  EXPECT_EQ(vetoes, 2);
}

TEST_F(FormRulesTest, AnExceptionInAHandlerIsShownAfterTheCleanUpAndTheProgramGoesOn) {
  Form form;
  std::vector<std::string> order;
  // The cleanup runs before the message is displayed. The returned id is what removes it again.
  int cleanup = addBoundaryCleanup([&] { order.push_back("discard request"); });
  // This replaces the fixture's display for this test only, so messages go into the same `order`
  // list as the cleanup and the print.
  setExceptionDisplay([&](const std::string& message) { order.push_back("show " + message); });
  Action* failing = form.actionList().add(big5("儲存 F2"), Qt::Key_F2,
                                          [] { throw std::runtime_error("'abc' is not a valid integer value"); });
  Action* working = form.actionList().add(big5("列印 F10"), Qt::Key_F10, [&] { order.push_back("print"); });
  form.show();
  pressKey(&form, Qt::Key_F2);
  // A handler that threw leaves its action enabled, and the next action runs normally.
  EXPECT_TRUE(failing->enabled());
  pressKey(&form, Qt::Key_F10);
  EXPECT_TRUE(working->enabled());
  // The cleanup is removed before `order` goes out of scope, so later exceptions do not append to
  // a vector that no longer exists.
  removeBoundaryCleanup(cleanup);
  EXPECT_EQ(order, (std::vector<std::string>{"discard request",
                                             "show 'abc' is not a valid integer value", "print"}));
}

TEST_F(FormRulesTest, AnExceptionFromAnyQtEventIsCaughtByTheApplication) {
  // A zero-delay timer throws from inside Qt's own event dispatch. `processEvents` runs it, and
  // the application catches the exception and passes its message to the display.
  QTimer::singleShot(0, [] { throw std::runtime_error("'' is not a valid integer value"); });
  QApplication::processEvents();
  EXPECT_EQ(messages, std::vector<std::string>{"'' is not a valid integer value"});
}

// `controlClassName` gives the old library's class names. `controlText` gives each control's text
// in Big5.
TEST_F(FormRulesTest, ControlsTellTheirClassAndText) {
  Form form;
  form.setFontFamily("Times New Roman");
  form.setFontHeight(16);
  auto* label = new Label(&form);
  label->setCaption(big5("總登入: 0"));
  auto* edit = new Edit(&form);
  edit->setText("8001");
  auto* combo = new ComboBox(&form);
  combo->addItem(big5("所有"));
  auto* picker = new DateTimePicker(&form);
  // Zero seconds shows as "1970/01/01" because the dates are local times of the CST-8 zone that
  // the test main sets.
  picker->setValue(0);
  const std::vector<std::pair<QWidget*, std::pair<std::string, std::string>>> expected = {
      {label, {"TLabel", big5("總登入: 0")}},
      {edit, {"TEdit", "8001"}},
      {combo, {"TComboBox", big5("所有")}},
      {picker, {"TDateTimePicker", "1970/01/01"}},
  };
  for (const auto& [widget, classAndText] : expected) {
    EXPECT_EQ(controlClassName(widget), classAndText.first);
    EXPECT_EQ(controlText(widget), classAndText.second);
  }
  // The font family and pixel height set on the form are inherited by a label created afterwards.
  EXPECT_EQ(label->font().families().front(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(label->font().pixelSize(), 16);
}

TEST_F(FormRulesTest, AnExceptionInAModalFormLeavesItOpen) {
  Form form;
  form.actionList().add(big5("儲存 F2"), Qt::Key_F2, [] { throw std::runtime_error("bad cell"); });
  form.actionList().add(big5("取消 Esc"), Qt::Key_Escape, [&] { form.setModalResult(2); });
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F2);
  // This answer runs after the throwing F2, and it checks that the form is still in its modal
  // loop.
  responder.add([](Form& f) { EXPECT_TRUE(f.inModalLoop()); });
  responder.answerWithKey(Qt::Key_Escape);
  EXPECT_EQ(form.showModal(), 2);
  EXPECT_EQ(messages, std::vector<std::string>{"bad cell"});
}

// "한" has no Big5 form, so it is dropped while the characters on either side are kept.
TEST_F(FormRulesTest, ACharacterWithoutBig5FormIsRefusedWithAMessage) {
  Form form;
  auto* edit = new Edit(&form);
  form.show();
  edit->setFocus();
  typeText(edit, "貨品");
  typeText(edit, "한");
  typeText(edit, "A");
  EXPECT_EQ(edit->text(), big5("貨品A"));
  QApplication::processEvents();  // the notice is posted, not shown inside the key
  // Only one message appears, for the one refused character.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], big5("輸入的字元不是 Big5 字元, 不能使用."));
}

TEST_F(FormRulesTest, UpperCaseEditTurnsAsciiLettersOnlyAndTextFromCodeToo) {
  Form form;
  auto* edit = new Edit(&form);
  edit->setUpperCase(true);
  form.show();
  edit->setFocus();
  // Only ASCII letters are raised to upper case, so "貨" is left as typed.
  typeText(edit, "ab貨c");
  EXPECT_EQ(edit->text(), big5("AB貨C"));
  // `setText` from code is converted to upper case as well.
  edit->setText(big5("quilt 可樂"));
  EXPECT_EQ(edit->text(), big5("QUILT 可樂"));
  // Big5 trail bytes 0x40-0x7E look like ASCII letters; the text must survive.
  edit->setText(big5("功能"));  // 0xA5 0x5C, 0xAF 0xE0
  EXPECT_EQ(edit->text(), big5("功能"));
}

// The text reads back unmasked. Only the echo mode and the style's password character, '*', hide
// it.
TEST_F(FormRulesTest, PasswordEditMasksWithStars) {
  Form form;
  auto* edit = new Edit(&form);
  edit->setPasswordMask(true);
  edit->setText("QUILT");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->text(), "QUILT");
  EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*');
}

// The timer counts on `TestClock` even though the timer was made before the clock.
TEST_F(FormRulesTest, TimersTickOnTheTestClockAndRestartWhenTheIntervalChanges) {
  Timer poll;  // made before the clock, like a main window's timer
  TestClock clock;
  std::vector<int64_t> ticks;
  poll.onTimer = [&] { ticks.push_back(clock.now()); };
  // A timer starts disabled, so 60000 ms pass with no tick even though an interval is set.
  poll.setInterval(30000);
  clock.advance(60000);
  EXPECT_TRUE(ticks.empty()) << "disabled at start";
  // Enabling at 60000 counts from then: ticks come at 90000 and 120000 before the clock stops at
  // 125000.
  poll.setEnabled(true);
  clock.advance(65000);
  EXPECT_EQ(ticks, (std::vector<int64_t>{90000, 120000}));
  poll.setInterval(5000);  // restarts the count from now (125000)
  clock.advance(11000);
  // Counting from 125000 every 5000 gives 130000 and 135000. The next tick, 140000, lies past the
  // stop at 136000.
  EXPECT_EQ(ticks, (std::vector<int64_t>{90000, 120000, 130000, 135000}));
  poll.setEnabled(false);
  clock.advance(100000);
  EXPECT_EQ(ticks.size(), 4u);
}

// Each tick sets the interval to a day, which restarts the count from that tick. The exception
// thrown in the second tick is shown, and the timer keeps running.
TEST_F(FormRulesTest, AMidnightTimerThatChangesItsIntervalInItsTick) {
  TestClock clock;
  Timer midnight;
  std::vector<int64_t> ticks;
  midnight.onTimer = [&] {
    ticks.push_back(clock.now());
    midnight.setInterval(86400000);
    if (ticks.size() == 2) throw std::runtime_error("backup failed");
  };
  midnight.setInterval(31000);  // started at 23:59:30
  midnight.setEnabled(true);
  clock.advance(31000 + 2 * 86400000LL);
  // The ticks fall at 31000 and then one day and two days later. The interval set before the
  // second tick threw still takes effect.
  EXPECT_EQ(ticks, (std::vector<int64_t>{31000, 31000 + 86400000LL, 31000 + 2 * 86400000LL}));
  EXPECT_EQ(messages, std::vector<std::string>{"backup failed"});
}

TEST_F(FormRulesTest, AlignedPanelsShareTheClientArea) {
  Form form;
  form.setClientSize(800, 600);
  auto* top = new Panel(&form);
  top->resize(10, 161);
  top->setAlign(Align::top);
  auto* bottom = new Panel(&form);
  bottom->resize(10, 40);
  bottom->setAlign(Align::bottom);
  auto* client = new Panel(&form);
  client->setAlign(Align::client);
  form.show();
  // The top panel keeps its height of 161 and spans the full 800 width. The bottom panel sits at
  // 600 − 40 = 560. The client panel fills what is left: 600 − 161 − 40 = 399 rows starting at
  // 161.
  EXPECT_EQ(top->geometry(), QRect(0, 0, 800, 161));
  EXPECT_EQ(bottom->geometry(), QRect(0, 560, 800, 40));
  EXPECT_EQ(client->geometry(), QRect(0, 161, 800, 399));
  top->setVisible(false);
  // With the top panel hidden, the client panel grows up to row 0: 560 rows, down to the bottom
  // panel.
  EXPECT_EQ(client->geometry(), QRect(0, 0, 800, 560));
}

TEST_F(FormRulesTest, TheResponderRecordsWhatEachFormShowed) {
  Form outer;
  outer.setCaption(big5("貨品表格"));
  auto* label = new Label(&outer);
  label->setCaption(big5("名稱:"));
  auto* hiddenLabel = new Label(&outer);
  hiddenLabel->setCaption(big5("舊密碼:"));
  hiddenLabel->setVisible(false);
  Form inner(&outer);
  inner.setCaption(big5("信息"));
  // The outer form's show handler opens the inner form modally, so the inner form is on top when
  // the first answer is taken.
  outer.onShow = [&] { inner.showModal(); };  // a form that opens another at start-up
  ScriptedResponder responder;
  responder.answerWithResult(1);  // answers the inner form first: it is on top
  responder.answerWithResult(2);
  EXPECT_EQ(outer.showModal(), 2);
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[0].caption, big5("信息"));
  EXPECT_EQ(responder.shown()[1].caption, big5("貨品表格"));
  // Only visible labels are recorded, so the hidden "舊密碼:" label is left out.
  EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("名稱:")});
}

TEST_F(FormRulesTest, PlacementAndWindowColour) {
  Form editor;
  editor.setClientSize(559, 220, true);
  editor.setPlacement(Placement::screenCenter);
  Form list;
  list.setPlacement(Placement::maximized);
  QPoint editorCentre, screenCentre;
  bool maximized = false;
  ScriptedResponder responder;
  // Answers are used in the order the forms are run: this one serves the editor, the next one the
  // list.
  responder.add([&](Form& f) {
    editorCentre = f.geometry().center();
    screenCentre = f.screen()->availableGeometry().center();
    f.setModalResult(2);
  });
  responder.add([&](Form& f) {
    maximized = f.isMaximized();
    f.setModalResult(2);
  });
  editor.showModal();
  list.showModal();
  EXPECT_LE((editorCentre - screenCentre).manhattanLength(), 4);  // rounding of odd sizes
  EXPECT_TRUE(maximized);
  EXPECT_EQ(editor.size(), QSize(559, 220));

  // A main window is shown, not run modally: it opens maximised all the same.
  Form mainWindow;
  mainWindow.setPlacement(Placement::maximized);
  mainWindow.show();
  EXPECT_TRUE(mainWindow.isMaximized());
  mainWindow.hide();

  editor.setColor(0xF0CAA6);  // sky blue in blue-green-red order
  EXPECT_EQ(editor.palette().color(QPalette::Window), QColor(0xA6, 0xCA, 0xF0));
  // `buttonFaceColor` picks the application palette's Button colour, not a fixed value.
  editor.setColor(Form::buttonFaceColor);
  EXPECT_EQ(editor.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
}

// With nothing queued, the form is closed with 2. The show is counted as unanswered.
TEST_F(FormRulesTest, AFormWithNoAnswerLeftIsClosedWithTwo) {
  Form form;
  ScriptedResponder responder;
  EXPECT_EQ(form.showModal(), 2);
  EXPECT_EQ(responder.unanswered(), 1);
}

}  // namespace
}  // namespace varnel::forms
