/*
 * Shows a modal message box centred on the screen, parented to the active window. A word-wrapped
 * label holds the Big5 message, and a single button is bound to the F4 action. The F4 and Esc
 * actions both end the show with modal result 1, so every way out closes it the same way.
 */
#include "platform/forms/plain_message_form.h"

#include <QApplication>

#include "platform/big5_text.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel::forms {

void showPlainMessage(const std::string& big5Message) {
  Form form(QApplication::activeWindow());
  form.setCaption(big5("信息"));
  form.setClientSize(420, 160, true);
  form.setPlacement(Placement::screenCenter);
  auto* text = new Label(&form);
  text->setBounds(20, 16, 380, 80);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  text->setCaption(big5Message);
  auto& actions = form.actionList();
  // The handlers capture the form by reference, so they are only valid while this function's form
  // exists.
  Action* ok = actions.add(big5("確定"), Qt::Key_F4, [&form] { form.setModalResult(1); });
  actions.add({}, Qt::Key_Escape, [&form] { form.setModalResult(1); });
  auto* button = new Button(&form);
  button->setBounds(150, 110, 120, 33);
  button->bindAction(ok);
  form.setTabOrder({button});
  form.showModal();
}

}  // namespace varnel::forms
