/*
 * The Big5-facing controls wrap Qt widgets, converting their texts between Big5 and Qt strings and
 * running the user's handlers (onClick, onChange, onKeyPress) through the exception guard. Edit
 * and Memo refuse typed, pasted or composed characters without a Big5 form and bound their length
 * in Big5 bytes, reporting each refusal as a deferred message built by the bound texts here. Code
 * that sets a text raises a settingFromCode_ flag around the Qt call, so its change is not treated
 * as the user's. Buttons bound to an Action follow its caption and enabled flag through a watcher.
 */
#include "platform/forms/controls.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/qt_text.h"
#include "platform/number_format.h"

namespace varnel::forms {
namespace {

// Keypad Enter is handed to hooks as Return, so a hook tests one key.
int normalisedKey(int key) { return key == Qt::Key_Enter ? Qt::Key_Return : key; }

// Runs a key hook; true when the hook swallowed the key.
bool keySwallowed(const KeyHook& hook, QKeyEvent* event) {
  if (!hook) return false;
  int key = normalisedKey(event->key());
  runGuarded([&] { hook(key); });
  // The key counts as swallowed when it is 0 after the hook has run.
  return key == 0;
}

// Shared by every control: true from posting a notice until its timer fires, so notices posted
// meanwhile are dropped, not queued.
bool noticePending = false;

// Shows a notice once the control's own event handling is over (the refusal
// happens inside it); one at a time, so a held key shows one.
void postNotice(const std::string& big5Text) {
  if (noticePending) return;
  noticePending = true;
  // A zero timer runs the lambda from the event loop once the current event, such as a validate
  // call, has finished; big5Text is captured by copy.
  QTimer::singleShot(0, [big5Text] {
    noticePending = false;
    showLayerMessage(big5Text);
  });
}

// A bound as staff count it, in the words of the server's refusals:
// "128 個中文字或 256 個英數字".
std::string boundCount(size_t bound) {
  // bound / 2 rounds down, so a bound of 255 reads as 127 Chinese characters or 255 letters and
  // digits.
  return InsertThousandsSeparators(std::to_string(bound / 2)) + big5(" 個中文字或 ") +
         InsertThousandsSeparators(std::to_string(bound)) + big5(" 個英數字");
}

}  // namespace

std::string boundFullText(size_t bound) {
  return big5("這一欄最多 ") + boundCount(bound) + big5(", 已經滿了. 多打的字沒有加入.");
}

std::string boundTooLongText(size_t putBytes, size_t room, size_t bound) {
  // putBytes is the Big5 length of the refused text and room what the field can still take, both
  // in bytes.
  return big5("要加入的文字太長 (") + InsertThousandsSeparators(std::to_string(putBytes)) +
         big5(" 個英數字的長度, 一個中文字算兩個), 這一欄還可以加入 ") + InsertThousandsSeparators(std::to_string(room)) +
         big5(" 個 (最多 ") + boundCount(bound) + big5("). 文字沒有加入, 請先刪減再加入.");
}

std::string secretPastBoundText(size_t bound) {
  return big5("密碼最多 ") + boundCount(bound) + big5(". 輸入的密碼超過上限, 已經清除, 請重新輸入.");
}

std::string controlClassName(const QWidget* widget) {
  QVariant name = widget->property("varnelClassName");
  // Empty when the widget has no varnelClassName property.
  return name.isValid() ? name.toString().toStdString() : std::string();
}

std::string controlText(const QWidget* widget) {
  // A widget of none of these control types gives an empty string.
  if (auto* label = dynamic_cast<const Label*>(widget)) return label->caption();
  if (auto* button = dynamic_cast<const Button*>(widget)) return button->caption();
  if (auto* check = dynamic_cast<const CheckBox*>(widget)) return fromQt(check->QCheckBox::text());
  if (auto* group = dynamic_cast<const GroupBox*>(widget)) return fromQt(group->title());
  if (auto* edit = dynamic_cast<const Edit*>(widget)) return edit->text();
  if (auto* memo = dynamic_cast<const Memo*>(widget)) return memo->text();
  if (auto* combo = dynamic_cast<const ComboBox*>(widget)) return combo->text();
  if (auto* picker = dynamic_cast<const DateTimePicker*>(widget)) return fromQt(picker->text());
  return {};
}

template <class Widget>
void Control<Widget>::setTextColor(uint32_t bgr) {
  // The same color goes to the window-text, text and button-text roles, since labels, inputs and
  // buttons each draw text with a different one.
  QPalette pal = this->palette();
  pal.setColor(QPalette::WindowText, colorFromBgr(bgr));
  pal.setColor(QPalette::Text, colorFromBgr(bgr));
  pal.setColor(QPalette::ButtonText, colorFromBgr(bgr));
  this->setPalette(pal);
}

template <class Widget>
void Control<Widget>::setBackgroundColor(uint32_t bgr) {
  QPalette pal = this->palette();
  pal.setColor(QPalette::Base, colorFromBgr(bgr));
  pal.setColor(QPalette::Window, colorFromBgr(bgr));
  this->setPalette(pal);
  // Without autoFillBackground a plain widget does not paint its Window color and would keep its
  // parent's background.
  this->setAutoFillBackground(true);
}

// The member templates are defined only in this file, so each widget base used by a control is
// instantiated here.
template class Control<QPushButton>;
template class Control<QLabel>;
template class Control<QLineEdit>;
template class Control<QPlainTextEdit>;
template class Control<QCheckBox>;
template class Control<QGroupBox>;
template class Control<QFrame>;
template class Control<QComboBox>;
template class Control<QListWidget>;
template class Control<QSpinBox>;
template class Control<QProgressBar>;
template class Control<QStatusBar>;
template class Control<QDateTimeEdit>;

// ---- Button ----

Button::Button(QWidget* parent) : Control(parent, "TButton") {
  // Neither auto-default nor default, so Return in a dialog does not press this button;
  // keyPressEvent gives Return to the focused button instead.
  setAutoDefault(false);
  setDefault(false);
  QObject::connect(this, &QPushButton::clicked, this, [this] { clickedByUser(); });
}

void Button::setCaption(const std::string& big5Caption) {
  QPushButton::setText(toQt(big5Caption));
  // Setting the action's own caption keeps the link; any other caption stops followAction from
  // overwriting it.
  captionLinked_ = action_ && big5Caption == action_->caption();
}

std::string Button::caption() const { return fromQt(QPushButton::text()); }

void Button::bindAction(Action* action) {
  action_ = action;
  captionLinked_ = true;
  if (!action) return;
  // The watcher holds only a weak copy of alive_, so once the button and its alive_ are destroyed
  // the copy has expired and the watcher does nothing.
  std::weak_ptr<bool> alive = alive_;
  action->watch([this, alive] {
    if (!alive.expired()) followAction();
  });
  followAction();
}

void Button::followAction() {
  // The caption follows only while linked; the enabled flag always follows.
  if (captionLinked_) QPushButton::setText(toQt(action_->caption()));
  QPushButton::setEnabled(action_->enabled());
}

void Button::clickedByUser() {
  if (action_) {
    // A bound action decides by its own enabled flag and guards its handler itself; onClick is
    // used only without an action.
    action_->execute();
  } else {
    runGuarded(onClick);
  }
}

void Button::keyPressEvent(QKeyEvent* event) {
  // Return or Enter clicks a focused, enabled button and is consumed either way, so it never
  // reaches the parent.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (isEnabled()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

// ---- Label ----

Label::Label(QWidget* parent) : Control(parent, "TLabel") {}

void Label::setCaption(const std::string& big5Caption) { QLabel::setText(toQt(big5Caption)); }

std::string Label::caption() const { return fromQt(QLabel::text()); }

void Label::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // onClick runs after the label's own release handling, for any mouse button.
  if (onClick) runGuarded(onClick);
}

// ---- Edit ----

QString asciiUpperCase(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    // Only a to z change; every other character, including full-width Latin letters, stays as
    // typed.
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  }
  return out;
}

void noticeRefusedCharacter() { postNotice(big5("輸入的字元不是 Big5 字元, 不能使用.")); }

QValidator::State Big5Validator::validate(QString& input, int& pos) const {
  // validate sees the whole candidate text; one character without a Big5 form rejects the edit and
  // queues the notice.
  if (!hasBig5Form(input)) {
    noticeRefusedCharacter();
    return Invalid;
  }
  if (upperCase_) input = asciiUpperCase(input);
  // A zero bound means no limit; text set by Edit::setText is accepted at any length.
  if (byteBound_ == 0 || settingFromCode_) return Acceptable;
  // A text set from code longer than the bound may shrink, never grow.
  const size_t limit = std::max(byteBound_, big5Length(shown_));
  const size_t length = big5Length(input);
  if (length <= limit) return Acceptable;
  // A masked field is not refused: the whole entry is cleared and accepted as empty, with the
  // password notice.
  if (secret_) {
    postNotice(secretPastBoundText(byteBound_));
    input.clear();
    pos = 0;
    return Acceptable;
  }
  const QString put = textPutIn(input, pos);
  const size_t putBytes = big5Length(put);
  const size_t rest = length - std::min(length, putBytes);
  // A single character (a surrogate pair counts as one) means the field is full; a longer
  // insertion, such as a paste, gets the too-long notice with the room left.
  const bool oneCharacter = put.size() == 1 || (put.size() == 2 && put[0].isHighSurrogate());
  postNotice(oneCharacter ? boundFullText(byteBound_)
                          : boundTooLongText(putBytes, rest < limit ? limit - rest : 0, byteBound_));
  return Invalid;
}

QString Big5Validator::textPutIn(const QString& input, int pos) const {
  // What follows the cursor is what followed the change before it.
  const qsizetype after = input.size() - pos;
  // The put text starts after the common prefix of input and the part of shown_ before the
  // unchanged tail, and ends at the cursor. Example: shown "abcd", input "abXYcd", pos 4: after 2,
  // before "ab", start 2, put "XY".
  const QString before = shown_.left(std::max<qsizetype>(0, shown_.size() - after));
  qsizetype start = 0;
  while (start < pos && start < before.size() && input[start] == before[start]) ++start;
  return input.mid(start, pos - start);
}

Edit::Edit(QWidget* parent) : Control(parent, "TEdit"), validator_(new Big5Validator(this)) {
  setValidator(validator_);
  QObject::connect(this, &QLineEdit::textEdited, this, [this] {
    if (onChange) runGuarded(onChange);
  });
  // shown_ follows every change, typed or set, so the next validate compares against the text on
  // screen.
  QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { validator_->shown_ = text; });
}

std::string Edit::text() const { return fromQt(QLineEdit::text()); }

void Edit::setText(const std::string& big5Text) {
  QString text = toQt(big5Text);
  // The flag makes validate accept any length for this one call; letters are still upper-cased.
  validator_->settingFromCode_ = true;
  QLineEdit::setText(upperCase() ? asciiUpperCase(text) : text);
  validator_->settingFromCode_ = false;
}

void Edit::setUpperCase(bool upper) {
  validator_->setUpperCase(upper);
  // Turning upper case off leaves the shown text as it is.
  if (upper) QLineEdit::setText(asciiUpperCase(QLineEdit::text()));
}

void Edit::setPasswordMask(bool masked) {
  validator_->setSecret(masked);
  setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  setStyleSheet(masked ? QStringLiteral("lineedit-password-character: 42") : QString());
}

void Edit::keyPressEvent(QKeyEvent* event) {
  // onKeyPress sees the key before the line edit; a swallowed key is accepted so it does not reach
  // the parent either.
  if (keySwallowed(onKeyPress, event)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// ---- Memo ----

Memo::Memo(QWidget* parent) : Control(parent, "TMemo") {
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Fires for typing, pasting and undo, but not while setText or appendLine holds
    // settingFromCode_.
    if (!settingFromCode_ && onChange) runGuarded(onChange);
  });
}

std::string Memo::text() const { return fromQt(toPlainText()); }

void Memo::setText(const std::string& big5Text) {
  settingFromCode_ = true;
  setPlainText(toQt(big5Text));
  settingFromCode_ = false;
}

void Memo::appendLine(const std::string& big5Line) {
  settingFromCode_ = true;
  appendPlainText(toQt(big5Line));
  settingFromCode_ = false;
}

std::vector<std::string> Memo::lines() const {
  std::vector<std::string> out;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    out.push_back(fromQt(block.text()));
  }
  // An empty document still has one empty block; it is reported as no lines.
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

std::vector<std::string> Memo::displayLines() const {
  std::vector<std::string> out;
  // Lines wrap at the width the text gets: the widget less both frames, both document margins and
  // a visible vertical scroll bar, at least 1.
  const qreal width = std::max<qreal>(
      1, this->width() - 2 * frameWidth() - 2 * document()->documentMargin() -
             (verticalScrollBar()->isVisibleTo(this) ? verticalScrollBar()->width() : 0));
  QTextOption option;
  // Uses the memo's wrap setting so the lines match what the user sees; with NoWrap each block is
  // one line.
  option.setWrapMode(lineWrapMode() == QPlainTextEdit::NoWrap ? QTextOption::NoWrap : wordWrapMode());
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    QTextLayout layout(text, font());
    layout.setTextOption(option);
    layout.beginLayout();
    bool any = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      out.push_back(fromQt(text.mid(line.textStart(), line.textLength())));
      any = true;
    }
    layout.endLayout();
    // A block that yields no line still adds one empty line, so blank lines keep their place.
    if (!any) out.emplace_back();
  }
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

bool Memo::fitsOrTold(const QString& incoming, bool typed) const {
  if (byteBound_ == 0) return true;
  // Room is the bound less the bytes kept once the selection is replaced. Example: bound 20, text
  // 18 bytes, 4 selected: kept 14, room 6, so 6 bytes fit and 7 do not.
  const size_t length = big5Length(toPlainText());
  const size_t replaced = big5Length(textCursor().selection().toPlainText());
  const size_t kept = length - replaced;
  const size_t room = kept < byteBound_ ? byteBound_ - kept : 0;
  const size_t incomingBytes = big5Length(incoming);
  if (incomingBytes <= room) return true;
  // A typed key past the bound means the memo is full; a paste or composition gets the too-long
  // notice with its size.
  postNotice(typed ? boundFullText(byteBound_) : boundTooLongText(incomingBytes, room, byteBound_));
  return false;
}

namespace {

// The text a key puts into a memo: a line break for Enter, the key's text
// when it is printable, else nothing (a movement, a deletion, a shortcut).
QString textOfKey(const QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return QStringLiteral("\n");
  const QString text = event->text();
  for (QChar c : text) {
    // Control characters other than tab make the key insert nothing, so movement and shortcut keys
    // are never held to the bound.
    if (!c.isPrint() && c != QLatin1Char('\t')) return {};
  }
  return text;
}

}  // namespace

void Memo::keyPressEvent(QKeyEvent* event) {
  // The Big5 test comes first, so a refused character never reaches the length test.
  if (!event->text().isEmpty() && !hasBig5Form(event->text())) {
    noticeRefusedCharacter();
    event->accept();
    return;
  }
  const QString typed = textOfKey(event);
  if (!typed.isEmpty() && !fitsOrTold(typed, true)) {
    event->accept();  // past the bound: the key does nothing
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void Memo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && !hasBig5Form(event->commitString())) {
    noticeRefusedCharacter();
    event->accept();
    return;
  }
  if (event->commitString().isEmpty() || fitsOrTold(event->commitString(), false)) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // The composition ends without its text.
  QInputMethodEvent refused(event->preeditString(), event->attributes());
  QPlainTextEdit::inputMethodEvent(&refused);
  event->accept();
}

void Memo::insertFromMimeData(const QMimeData* source) {
  if (source->hasText() && !hasBig5Form(source->text())) {
    noticeRefusedCharacter();
    return;
  }
  // Data without text goes straight to QPlainTextEdit's own handling.
  if (source->hasText() && !fitsOrTold(source->text(), false)) return;
  QPlainTextEdit::insertFromMimeData(source);
}

// ---- CheckBox, GroupBox, Panel ----

CheckBox::CheckBox(QWidget* parent) : Control(parent, "TCheckBox") {
  // clicked comes from the user's click, not from setChecked in code.
  QObject::connect(this, &QCheckBox::clicked, this, [this] {
    if (onClick) runGuarded(onClick);
  });
}

void CheckBox::setCaption(const std::string& big5Caption) { QCheckBox::setText(toQt(big5Caption)); }

GroupBox::GroupBox(QWidget* parent) : Control(parent, "TGroupBox") {}

void GroupBox::setCaption(const std::string& big5Caption) { setTitle(toQt(big5Caption)); }

void GroupBox::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  // Lays out aligned children after the base handler, so the new size is used.
  arrangeAlignedChildren(this);
}

Panel::Panel(QWidget* parent) : Control(parent, "TPanel") { setBevel(true); }

void Panel::setBevel(bool raised) {
  setFrameShape(raised ? QFrame::Panel : QFrame::NoFrame);
  // The shadow is always Raised; with NoFrame it is not drawn.
  setFrameShadow(QFrame::Raised);
}

void Panel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  arrangeAlignedChildren(this);
}

// ---- ComboBox ----

ComboBox::ComboBox(QWidget* parent) : Control(parent, "TComboBox") {
  // A fixed list: the user can only pick items, not type.
  setEditable(false);
  // activated is the user's choice only; currentIndexChanged would also fire
  // for setItemIndex.
  QObject::connect(this, &QComboBox::activated, this, [this] {
    if (onChange) runGuarded(onChange);
  });
}

void ComboBox::addItem(const std::string& big5Item) { QComboBox::addItem(toQt(big5Item)); }

std::string ComboBox::itemText(int index) const { return fromQt(QComboBox::itemText(index)); }

void ComboBox::setItemIndex(int index) { setCurrentIndex(index); }

// With no current item (index -1) the text is empty rather than whatever currentText gives.
std::string ComboBox::text() const { return currentIndex() < 0 ? std::string() : fromQt(currentText()); }

void ComboBox::keyPressEvent(QKeyEvent* event) {
  if (keySwallowed(onKeyPress, event)) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

// ---- CheckListBox ----

CheckListBox::CheckListBox(QWidget* parent) : Control(parent, "TCheckListBox") {}

void CheckListBox::addItem(const std::string& big5Item) {
  auto* item = new QListWidgetItem(toQt(big5Item), this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
}

bool CheckListBox::checked(int index) const { return item(index)->checkState() == Qt::Checked; }

void CheckListBox::setChecked(int index, bool checked) {
  item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

uint32_t CheckListBox::checkedBits() const {
  uint32_t bits = 0;
  // Bit i holds item i; items past 31 do not fit the 32 bits and are left out. Example: items 0
  // and 2 checked give 5.
  for (int i = 0; i < count() && i < 32; ++i) {
    if (checked(i)) bits |= uint32_t(1) << i;
  }
  return bits;
}

void CheckListBox::setCheckedBits(uint32_t bits) {
  // Bits beyond count() are ignored.
  for (int i = 0; i < count() && i < 32; ++i) setChecked(i, (bits >> i) & 1);
}

void CheckListBox::setColumns(int columns) {
  columns_ = columns;
  setFlow(QListView::TopToBottom);
  // More than one column wraps a top-to-bottom flow into further columns as the height fills.
  setWrapping(columns > 1);
}

// ---- UpDown, ProgressBar, StatusBar ----

UpDown::UpDown(QWidget* parent) : Control(parent, "TUpDown") {}

ProgressBar::ProgressBar(QWidget* parent) : Control(parent, "TProgressBar") { setRange(0, 100); }

void ProgressBar::setPosition(int percent) {
  setValue(percent);
  // repaint draws at once rather than at the next event loop pass, so progress shows during a long
  // loop that does not return to it.
  repaint();
}

StatusBar::StatusBar(QWidget* parent) : Control(parent, "TStatusBar") { setSizeGripEnabled(false); }

void StatusBar::addPanel(int width, const std::string& big5Text) {
  // Each panel is a fixed-width label owned by the bar; panels_ keeps them in the order added, and
  // at() throws on an index out of range.
  auto* panel = new QLabel(toQt(big5Text), this);
  panel->setFixedWidth(width);
  addWidget(panel);
  panels_.push_back(panel);
}

void StatusBar::setPanelText(int index, const std::string& big5Text) {
  panels_.at(index)->setText(toQt(big5Text));
}

std::string StatusBar::panelText(int index) const { return fromQt(panels_.at(index)->text()); }

// ---- DateTimePicker ----

DateTimePicker::DateTimePicker(QWidget* parent) : Control(parent, "TDateTimePicker") {
  setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  setCalendarPopup(true);
  // Local time, so value and setValue read seconds since the epoch as the local date the user
  // sees.
  setTimeSpec(Qt::LocalTime);
  QObject::connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
    // setValue's own change does not call onChange; a user's pick or typed date does.
    if (!settingFromCode_ && onChange) runGuarded(onChange);
  });
}

// The full date and time as seconds since the epoch, though the display shows only the date.
time_t DateTimePicker::value() const { return static_cast<time_t>(dateTime().toSecsSinceEpoch()); }

void DateTimePicker::setValue(time_t seconds) {
  settingFromCode_ = true;
  setDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)));
  settingFromCode_ = false;
}

}  // namespace varnel::forms
