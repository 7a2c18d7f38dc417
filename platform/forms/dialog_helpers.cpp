/*
 * Builds the stock yes/no and text-input dialogs and the functions that show them modally. Each
 * button is bound to an action whose handler sets the modal result: 1 for yes or OK, 7 for no, 2
 * for cancel. Callers test showModal() against 1. ShowMessageBox reuses the yes/no form with only
 * its yes button. The input text "UpperCase" switches the edit to upper-case mode instead of being
 * shown.
 */
#include "platform/forms/dialog_helpers.h"

#include <QApplication>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/shell.h"

namespace varnel {
namespace {

using forms::Action;
using forms::Button;
using forms::Label;

const char* const kUpperCaseMarker = "UpperCase";

}  // namespace

TYesNoForm::TYesNoForm(QWidget* owner) : Form(owner) {
  setCaption(big5("信息"));
  setClientSize(559, 220, true);
  setFontHeight(15);
  setPlacement(forms::Placement::screenCenter);

  msg = new Label(this);
  msg->setBounds(32, 24, 489, 113);
  msg->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  msg->setWordWrap(true);
  msg->setFontHeight(18);

  auto& actions = actionList();
  YesAction = actions.add(big5("是 F4 (&Y)"), Qt::Key_F4, [this] { setModalResult(1); });
  NoAction = actions.add(big5("否 Esc (&N)"), Qt::Key_Escape, [this] { setModalResult(7); });
  // These caption-less actions let the plain Y and N keys answer too, with no button of their own.
  yesKeyAction = actions.add({}, Qt::Key_Y, [this] { setModalResult(1); });
  noKeyAction = actions.add({}, Qt::Key_N, [this] { setModalResult(7); });

  YesButton = new Button(this);
  YesButton->setBounds(157, 155, 120, 33);
  YesButton->bindAction(YesAction);
  NoButton = new Button(this);
  NoButton->setBounds(293, 155, 120, 33);
  NoButton->bindAction(NoAction);

  // This hidden memo's first line becomes the caption of ShowMessageBox's lone button.
  Memo1 = new forms::Memo(this);
  Memo1->setText(big5("確定"));
  Memo1->setVisible(false);

  setTabOrder({NoButton, YesButton});
}

TInputForm::TInputForm(QWidget* owner) : Form(owner) {
  setCaption(big5("輸入字串"));
  setClientSize(420, 150, true);
  setFontHeight(15);
  setPlacement(forms::Placement::screenCenter);

  msg = new Label(this);
  msg->setBounds(20, 14, 380, 28);
  msg->setAlignment(Qt::AlignCenter);
  msg->setCaption(big5("請輸入字串:"));

  inputText = new forms::Edit(this);
  inputText->setBounds(40, 50, 340, 28);
  inputText->onKeyPress = [this](int& key) { inputTextKeyPress(key); };

  auto& actions = actionList();
  YesAction = actions.add(big5("確定 F4"), Qt::Key_F4, [this] { YesActionExecute(); });
  NoAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });

  YesButton = new Button(this);
  YesButton->setBounds(70, 100, 120, 33);
  YesButton->bindAction(YesAction);
  NoButton = new Button(this);
  NoButton->setBounds(230, 100, 120, 33);
  NoButton->bindAction(NoAction);

  setTabOrder({inputText, YesButton, NoButton});
  onShow = [this] { FormShow(); };
}

// Catches the marker when it reaches the edit as text. InputText never puts it there, but other
// callers of the form may.
void TInputForm::applyUpperCaseRule() {
  if (inputText->text() == kUpperCaseMarker) {
    inputText->setText({});
    inputText->setUpperCase(true);
  }
}

void TInputForm::FormShow() {
  applyUpperCaseRule();
  inputText->setFocus();
  inputText->selectAll();
}

void TInputForm::YesActionExecute() {
  // The F4 and button path honours allowEmpty; a text of blanks only counts as empty.
  if (!allowEmpty && trimBlanks(inputText->text()).empty()) return;
  setModalResult(1);
}

void TInputForm::inputTextKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  // Swallowed so that the edit does not handle Enter itself.
  key = 0;
  // Enter never accepts a blank text, whatever allowEmpty says.
  if (!trimBlanks(inputText->text()).empty()) setModalResult(1);
}

void ShowMessageBox(const std::string& text, QWidget* owner) {
  TYesNoForm form(owner);
  form.msg->setCaption(text);
  form.NoButton->setVisible(false);
  std::vector<std::string> memoLines = form.Memo1->lines();
  // Setting the caption here unlinks the button from its action's caption. An empty memo would
  // leave the button with no caption.
  form.YesButton->setCaption(memoLines.empty() ? std::string() : memoLines.front());
  // The 120-pixel button sits near the middle of the 559-pixel form: (559 - 120) / 2 ≈ 220.
  form.YesButton->setLeft(220);
  form.showModal();
}

bool AskYesNo(const std::string& text, QWidget* owner, bool yesFirst) {
  TYesNoForm form(owner);
  form.msg->setCaption(text);
  // A short question sits nearer the buttons; the length counts Big5 bytes.
  if (text.size() < 50) form.msg->setTop(40);
  if (yesFirst) form.setTabOrder({form.YesButton, form.NoButton});
  // Any result other than 1 counts as no: Esc, N, or closing the form.
  return form.showModal() == 1;
}

bool InputText(const std::string& prompt, std::string& text, QWidget* owner, bool allowEmpty) {
  TInputForm form(owner);
  form.msg->setCaption(prompt);
  if (text == kUpperCaseMarker) {
    form.inputText->setUpperCase(true);
  } else {
    form.inputText->setText(text);
  }
  form.allowEmpty = allowEmpty;
  // When the dialog is cancelled, text keeps what the caller passed in.
  if (form.showModal() != 1) return false;
  text = form.inputText->text();
  return true;
}

void useMessageBoxForExceptions() {
  forms::setExceptionDisplay([](const std::string& message) {
    // The message box is owned by whatever window is active when the exception is shown, which may
    // be none.
    ShowMessageBox(message, QApplication::activeWindow());
  });
}

bool openClientHelpPage(const std::string& startupDir, const std::string& page) {
  // The page path is the client_help folder under the startup directory; the result is what
  // shellOpenFile reports.
  return forms::shellOpenFile(startupDir + "/client_help/" + page);
}

}  // namespace varnel
