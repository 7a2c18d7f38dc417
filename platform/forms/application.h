#pragma once
// The program's QApplication with the layer's rules installed:
// - the numeric locale stays "C" (QApplication sets every category from the
//   environment on start);
// - the default font renders Traditional Chinese ("WenQuanYi Micro Hei" behind
//   the requested family);
// - Qt's own texts (file dialogs, standard buttons) in Traditional Chinese,
//   when Qt's translations are installed (qt_translations.h);
// - every key pressed goes first to the actions of the form it was pressed on,
//   before the focused control;
// - an exception escaping any event delivery is shown and the program goes on.
// Create exactly one, before any form.

#include <QApplication>

namespace varnel::forms {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // The family list every form starts with: the CJK font behind the others.
  static QStringList defaultFontFamilies();
};

// Done by Application's constructor; callable again after something changed
// the locale.
void keepNumericLocaleC();

}  // namespace varnel::forms
