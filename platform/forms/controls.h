#pragma once
// The controls forms are built from. Each is the Qt widget with the old
// library's rules on top:
// - texts in and out are Big5 std::string (Qt's QString accessors are hidden);
// - visible() is the control's own flag, true even while its form is hidden;
// - setting a value from code fires no change event: onChange, onClick and the
//   like run for the user's own actions only, inside the exception guard;
// - typed characters with no Big5 form are refused with a message;
// - geometry is absolute pixels (setBounds), or an Align inside a container.
// Controls are owned by their parent widget, as every QWidget.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QValidator>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/action_list.h"
#include "platform/forms/alignment.h"

namespace varnel::forms {

// The old library's class name of a control ("TLabel", "TEdit", ...), for code
// that walks a form's controls (printing a form); "" for other widgets.
std::string controlClassName(const QWidget* widget);

// What a control shows as its text (Big5): a label's, button's, check box's or
// group box's caption, an edit's, memo's or combo's text, a date picker's
// date; "" for other widgets.
std::string controlText(const QWidget* widget);

// Handler of a key about to reach a control: set key to 0 to swallow it. key is
// a Qt::Key value; Enter and Return both arrive as Qt::Key_Return.
using KeyHook = std::function<void(int& key)>;

// What every control adds to its widget.
template <class Widget>
class Control : public Widget {
 public:
  explicit Control(QWidget* parent, const char* className) : Widget(parent) {
    this->setProperty("varnelClassName", className);
  }

  bool visible() const { return !this->isHidden(); }
  void setVisible(bool visible) override {
    Widget::setVisible(visible);
    if (this->parentWidget()) arrangeAlignedChildren(this->parentWidget());
  }
  // The control's own enabled flag, whatever its container's.
  bool enabled() const { return !this->testAttribute(Qt::WA_ForceDisabled); }

  void setBounds(int left, int top, int width, int height) { this->setGeometry(left, top, width, height); }
  int left() const { return this->x(); }
  int top() const { return this->y(); }
  void setLeft(int left) { this->move(left, this->y()); }
  void setTop(int top) { this->move(this->x(), top); }
  void setAlign(Align align) { varnel::forms::setAlign(this, align); }
  void setFontHeight(int pixels) {
    QFont f = this->font();
    f.setPixelSize(pixels);
    this->setFont(f);
  }
  void setBold(bool bold) {
    QFont f = this->font();
    f.setBold(bold);
    this->setFont(f);
  }
  // Text colour, 0x00BBGGRR.
  void setTextColor(uint32_t bgr);
  // Background colour, 0x00BBGGRR.
  void setBackgroundColor(uint32_t bgr);
};

// A push button, bound to an action (its caption, enabled flag and handler) or
// with a click handler of its own. A caption set on the button itself stays
// until the button is bound again ("取消 Esc" read as "退出" in view mode);
// otherwise the button follows the action's caption. Enter or Return on the
// focused button clicks it; no button is ever a dialog's default button.
class Button : public Control<QPushButton> {
 public:
  explicit Button(QWidget* parent);
  void setCaption(const std::string& big5Caption);
  std::string caption() const;
  // Borrowed; the action belongs to the same form and lives as long.
  void bindAction(Action* action);
  Action* action() const { return action_; }
  std::function<void()> onClick;  // when no action is bound

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void clickedByUser();
  void followAction();

  Action* action_ = nullptr;
  bool captionLinked_ = true;  // the caption shown is the action's
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed
};

class Label : public Control<QLabel> {
 public:
  explicit Label(QWidget* parent);
  void setCaption(const std::string& big5Caption);
  std::string caption() const;
  // Paints now, without running the event loop (counters updated in a loop).
  void repaintNow() { repaint(); }
  std::function<void()> onClick;  // link labels

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Refuses characters without a Big5 form, when asked turns ASCII letters into
// capitals character by character (never byte by byte on Big5), and keeps
// what the user types or pastes within a bound of Big5 bytes: a change that
// would pass the bound is refused whole and the user is told, so no text is
// ever cut without a word. A secret (a password) that would pass it is
// emptied instead: what it holds is hidden, and its start is no password.
class Big5Validator : public QValidator {
 public:
  explicit Big5Validator(QObject* parent) : QValidator(parent) {}
  void setUpperCase(bool upper) { upperCase_ = upper; }
  bool upperCase() const { return upperCase_; }
  void setByteBound(size_t bytes) { byteBound_ = bytes; }
  size_t byteBound() const { return byteBound_; }
  void setSecret(bool secret) { secret_ = secret; }
  State validate(QString& input, int& pos) const override;

 private:
  friend class Edit;
  // What the change put in: it ends at the cursor and begins where the new
  // text parts from the one before the change.
  QString textPutIn(const QString& input, int pos) const;

  bool upperCase_ = false;
  bool secret_ = false;
  size_t byteBound_ = 0;          // 0: none
  QString shown_;                 // the edit's text before the change being validated
  bool settingFromCode_ = false;  // a text set from code is taken whole
};

// Turns ASCII a-z into A-Z and leaves every other character as it is.
QString asciiUpperCase(const QString& text);

// The notice shown when a typed character has no Big5 form.
void noticeRefusedCharacter();

// The notices shown when text is refused for a bound of `bound` Big5 bytes
// (Big5): a key past it; a text put in (pasted, dropped, composed) of
// `putBytes` where `room` are left; a password past it, emptied.
std::string boundFullText(size_t bound);
std::string boundTooLongText(size_t putBytes, size_t room, size_t bound);
std::string secretPastBoundText(size_t bound);

class Edit : public Control<QLineEdit> {
 public:
  explicit Edit(QWidget* parent);
  std::string text() const;
  // No onChange; in upper-case mode the text is upper-cased too, as a typed one.
  void setText(const std::string& big5Text);
  void setUpperCase(bool upper);
  bool upperCase() const { return validator_->upperCase(); }
  // Shows every character as '*'; the text is a secret (see setByteBound).
  void setPasswordMask(bool masked);
  // The most Big5 bytes the user may type or paste in (0: no bound): a key or
  // a pasted or dropped text that would pass it is refused whole, with a
  // notice; a password edit is emptied, with a notice. A text set from code
  // is shown whole and can only shrink by hand.
  void setByteBound(size_t bytes) { validator_->setByteBound(bytes); }
  size_t byteBound() const { return validator_->byteBound(); }
  void setColor(uint32_t bgr) { setBackgroundColor(bgr); }

  std::function<void()> onChange;  // the user changed the text
  KeyHook onKeyPress;              // before the edit handles the key

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Big5Validator* validator_;  // owned by this as QObject child
};

// A multi-line text: a log that lines are appended to, or a remark.
class Memo : public Control<QPlainTextEdit> {
 public:
  explicit Memo(QWidget* parent);
  std::string text() const;
  void setText(const std::string& big5Text);
  void appendLine(const std::string& big5Line);
  std::vector<std::string> lines() const;
  // The lines as the memo shows them: each typed line wrapped at the memo's
  // width in its font (what a printout of the memo holds).
  std::vector<std::string> displayLines() const;
  // The most Big5 bytes the user may type or paste in (0: no bound), a line
  // break counting one: a key, or a pasted, dropped or composed text, that
  // would pass it is refused whole, with a notice. A text set from code is
  // shown whole and can only shrink by hand.
  void setByteBound(size_t bytes) { byteBound_ = bytes; }
  size_t byteBound() const { return byteBound_; }
  std::function<void()> onChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Whether `incoming` fits in place of the selection; else tells the user
  // (a key: the memo is full; a text put in: how long it is and the room).
  bool fitsOrTold(const QString& incoming, bool typed) const;

  bool settingFromCode_ = false;
  size_t byteBound_ = 0;  // 0: none
};

class CheckBox : public Control<QCheckBox> {
 public:
  explicit CheckBox(QWidget* parent);
  void setCaption(const std::string& big5Caption);
  bool checked() const { return isChecked(); }
  void setChecked(bool checked) { QCheckBox::setChecked(checked); }  // no onClick
  std::function<void()> onClick;  // the user toggled it
};

class GroupBox : public Control<QGroupBox> {
 public:
  explicit GroupBox(QWidget* parent);
  void setCaption(const std::string& big5Caption);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A container; its visible flag is often a form's mode (maintenance or picker).
class Panel : public Control<QFrame> {
 public:
  explicit Panel(QWidget* parent);
  void setBevel(bool raised);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A drop-down list. onChange runs on the user's choice only; setting the index
// from code is silent.
class ComboBox : public Control<QComboBox> {
 public:
  explicit ComboBox(QWidget* parent);
  void clearItems() { clear(); }
  void addItem(const std::string& big5Item);
  int itemCount() const { return count(); }
  std::string itemText(int index) const;
  int itemIndex() const { return currentIndex(); }  // -1: none
  void setItemIndex(int index);
  std::string text() const;  // the chosen item, "" for none
  std::function<void()> onChange;
  KeyHook onKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A list of check boxes; item i is bit i of a 32-bit word.
class CheckListBox : public Control<QListWidget> {
 public:
  explicit CheckListBox(QWidget* parent);
  void addItem(const std::string& big5Item);
  int itemCount() const { return count(); }
  bool checked(int index) const;
  void setChecked(int index, bool checked);
  uint32_t checkedBits() const;
  void setCheckedBits(uint32_t bits);
  // Items flow top to bottom into this many columns; 0 counts as 1.
  int columns() const { return columns_; }
  void setColumns(int columns);

 private:
  int columns_ = 0;
};

// A number between min and max with up and down arrows.
class UpDown : public Control<QSpinBox> {
 public:
  explicit UpDown(QWidget* parent);
  int position() const { return value(); }
  void setPosition(int position) { setValue(position); }
};

class ProgressBar : public Control<QProgressBar> {
 public:
  explicit ProgressBar(QWidget* parent);
  // Sets the position and repaints at once: long work on the UI thread calls
  // this without running the event loop.
  void setPosition(int percent);
  int position() const { return value(); }
};

// A status bar of fixed-width text panels.
class StatusBar : public Control<QStatusBar> {
 public:
  explicit StatusBar(QWidget* parent);
  void addPanel(int width, const std::string& big5Text = {});
  int panelCount() const { return static_cast<int>(panels_.size()); }
  void setPanelText(int index, const std::string& big5Text);
  std::string panelText(int index) const;

 private:
  std::vector<QLabel*> panels_;  // children of this bar
};

// A date picker that shows the date only ("yyyy/MM/dd") but keeps the time of
// its value: choosing another day keeps the time part. Values are seconds since
// 1970 read as local time.
class DateTimePicker : public Control<QDateTimeEdit> {
 public:
  explicit DateTimePicker(QWidget* parent);
  time_t value() const;
  void setValue(time_t seconds);  // no onChange
  std::function<void()> onChange;

 private:
  bool settingFromCode_ = false;
};

}  // namespace varnel::forms
