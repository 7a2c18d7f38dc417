/*
 * Builds the staff-message form, used both to write a message and to read a stored one, and copies
 * a message between its controls and an EmpMsg record. setMode decides whether save or reply is
 * visible. FormShow then hides the recipient picker in view mode and packs the visible buttons
 * from left to right. Save closes with result 1 only for a message that is not blank. Reply also
 * closes with 1, but only reply shows in view mode and only save acts in the other modes.
 * becomeAnswer turns a message being read into a new reply addressed to its sender.
 */
#include "client/messages/emp_msg_form.h"

#include <QTextCursor>

#include "client/forms/client_globals.h"
#include "client/forms/employee_list_form.h"
#include "client/forms/help_pages.h"
#include "client/models/message_rules.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/text_bounds.h"

namespace varnel {

namespace {

// Labels run from x 16 for 70 pixels; fields start at x 90, just after them.
constexpr int kLabelLeft = 16;
constexpr int kLabelWidth = 70;
constexpr int kFieldLeft = 90;

forms::Label* addLabel(QWidget* parent, const char* utf8Caption, int top) {
  auto* label = new forms::Label(parent);
  label->setCaption(big5(utf8Caption));
  label->setBounds(kLabelLeft, top, kLabelWidth, 28);
  return label;
}

forms::Edit* addReadOnlyEdit(QWidget* parent, const char* utf8Label, int top, int width) {
  addLabel(parent, utf8Label, top);
  auto* edit = new forms::Edit(parent);
  edit->setBounds(kFieldLeft, top, width, 28);
  edit->setReadOnly(true);
  return edit;
}

// True when the trimmed text holds nothing but blanks and line ends.
bool blankText(const std::string& text) {
  // An empty text counts as blank as well, since no character is found in it.
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

TEmpMsgForm::TEmpMsgForm(QWidget* owner) : Form(owner) {
  setCaption(big5("員工信息"));
  setClientSize(800, 600);
  setFontHeight(16);
  QSize screen = forms::screenSize();
  // On an 800x600 screen the form fills it; elsewhere it is centred.
  setPlacement(screen == QSize(800, 600) ? forms::Placement::maximized : forms::Placement::screenCenter);

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  printAction = actions.add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1,
                           [] { openClientHelpPage(startupDir, help_page::message); });

  from = addReadOnlyEdit(this, "由員工:", 16, 200);
  to = addReadOnlyEdit(this, "至員工:", 52, 200);
  // The recipient edit shows the all-staff caption until searchButtonClick picks an employee.
  to->setText(big5("所有"));
  searchButton = new forms::Button(this);
  searchButton->setCaption(big5("選擇員工"));
  searchButton->setBounds(kFieldLeft + 210, 52, 100, 28);
  searchButton->onClick = [this] { searchButtonClick(); };

  addLabel(this, "日期:", 88);
  transDate = new forms::DateTimePicker(this);
  transDate->setBounds(kFieldLeft, 88, 130, 28);
  // The date picker and the time edit are never editable; they show when the message was made or
  // stored.
  transDate->setEnabled(false);
  auto* timeLabel = new forms::Label(this);
  timeLabel->setCaption(big5("時間:"));
  timeLabel->setBounds(kFieldLeft + 150, 88, 50, 28);
  transTime = new forms::Edit(this);
  transTime->setBounds(kFieldLeft + 200, 88, 70, 28);
  transTime->setReadOnly(true);

  addLabel(this, "信息:", 124);
  message = new forms::Memo(this);
  message->setBounds(kFieldLeft, 124, 690, 400);
  // The memo is limited by byte count, not by character count.
  message->setByteBound(text_bounds::kMessageText);

  auto button = [this](forms::Action* action) {
    auto* b = new forms::Button(this);
    b->bindAction(action);
    return b;
  };
  saveButton = button(saveAction);
  replyButton = new forms::Button(this);
  replyButton->setCaption(big5("回覆"));
  replyButton->onClick = [this] { setModalResult(1); };
  // Reply stays hidden until setMode(EditorMode::view) shows it.
  replyButton->setVisible(false);
  printButton = button(printAction);
  cancelButton = button(cancelAction);
  helpButton = button(helpAction);

  // The time is taken once, when the form is built, and both the date and the time text come from
  // it.
  dbDateTime now{forms::currentTime()};
  transDate->setValue(now.asTime());
  transTime->setText(now.asTimeText());

  setTabOrder({message, saveButton, replyButton, printButton, cancelButton, helpButton});
  onShow = [this] { FormShow(); };
}

void TEmpMsgForm::setMode(EditorMode mode) {
  mode_ = mode;
  saveButton->setVisible(mode != EditorMode::view);
  replyButton->setVisible(mode == EditorMode::view);
}

void TEmpMsgForm::FormShow() {
  searchButton->setVisible(mode_ != EditorMode::view);
  // The cancel button is renamed only while printing is visible.
  if (printButton->visible()) cancelButton->setCaption(big5("退出"));
  // The buttons are placed at show time because their visibility is settled only after setMode.
  arrangeButtons();
  message->setFocus();
}

void TEmpMsgForm::arrangeButtons() {
  int x = kFieldLeft;
  for (forms::Button* b : {saveButton, replyButton, printButton, cancelButton, helpButton}) {
    if (!b->visible()) continue;
    b->setBounds(x, 540, 110, 40);
    // Each button is 110 wide with a 12-pixel gap, so the visible ones land at x 90, 212, 334 and
    // so on, with no holes left by hidden buttons.
    x += 122;
  }
}

void TEmpMsgForm::saveActionExecute() {
  // F2 stays bound in view mode, so this guard is what stops a save there.
  if (mode_ == EditorMode::view) return;
  // A message of only spaces, tabs or line ends is refused in the same way as an empty one.
  if (blankText(message->text())) {
    ShowMessageBox(big5("請輸入信息."), this);
    message->setFocus();
    return;
  }
  setModalResult(1);
}

void TEmpMsgForm::toRecord(EmpMsg& record) {
  // record.message points into messageBuffer_, so the record is only good until the next toRecord
  // call or until the form is destroyed.
  messageBuffer_ = message->text();
  record.message = messageBuffer_.c_str();
  record.transDate = dbDateTime(transDate->value());
  record.to = dbReference<Employee>(oid_t(recipientOid));
  // The version is whatever showRecord last read, so a reply carries the version of the message it
  // answers.
  record.version = messageVersion;
}

void TEmpMsgForm::showRecord(const EmpMsg& record) {
  transDate->setValue(record.transDate.asTime());
  transTime->setText(record.transDate.asTimeText());
  message->setText(record.message);
  // The stored recipient is kept so that saving again addresses the same employee.
  recipientOid = int32_t(record.to.getOid());
  messageVersion = record.version;
}

void TEmpMsgForm::becomeAnswer(const std::string& senderName, int32_t senderOid) {
  transDate->setValue(forms::currentTime());
  from->setText(currentEmployeeName);
  to->setText(senderName);
  recipientOid = senderOid;
  // The memo's new text is built by answerMemo from the old message and the sender's name.
  message->setText(answerMemo(message->text(), senderName));
  QTextCursor caret = message->textCursor();
  caret.movePosition(QTextCursor::Start);
  // The caret goes back to the start so that the reply is typed above the old text.
  message->setTextCursor(caret);
  // Switching to insert shows save and hides reply; the buttons move again only when FormShow
  // runs.
  setMode(EditorMode::insert);
}

void TEmpMsgForm::searchButtonClick() {
  TEmployeeListForm picker(this, connection);
  picker.setMode(ListMode::picker);
  // Any result other than 1 leaves the recipient unchanged.
  if (picker.showModal() != 1) return;
  // A picker closed with nothing chosen also leaves the recipient unchanged.
  if (std::optional<TEmployeeListForm::Chosen> chosen = picker.selectedEmployee()) {
    recipientOid = chosen->oid;
    to->setText(chosen->name);
  }
}

void TEmpMsgForm::printActionExecute() {
  // F10 stays bound even when the print button is hidden, so the button's visibility is the guard.
  if (!printButton->visible()) return;
  TPrintPreviewForm preview(this);
  preview.lastLeftColumn = 2;
  preview.printHeader(companyName, caption(), "");
  preview.printControls(this, 30, 120);
  preview.showModal();
}

}  // namespace varnel
