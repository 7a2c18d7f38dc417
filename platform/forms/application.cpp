#include "platform/forms/application.h"

#include <QKeyEvent>
#include <QWidget>
#include <clocale>

#include "platform/forms/exception_guard.h"
#include "platform/forms/form.h"
#include "platform/forms/qt_translations.h"

namespace varnel::forms {
namespace {

// True when the key was taken by an action of the form it was pressed on.
bool dispatchToFormActions(QObject* receiver, QKeyEvent* event) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return false;
  auto* form = dynamic_cast<Form*>(widget->window());
  if (!form) return false;
  Action* action = form->actionForKey(event->key(), event->modifiers());
  if (!action) return false;
  // A disabled action takes its key and does nothing, so that the key does not
  // fall through to a control that would give it another meaning.
  action->execute();
  event->accept();
  return true;
}

}  // namespace

void keepNumericLocaleC() { std::setlocale(LC_NUMERIC, "C"); }

QStringList Application::defaultFontFamilies() {
  return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC")};
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  keepNumericLocaleC();
  QFont font = QApplication::font();
  font.setFamilies(defaultFontFamilies());
  font.setPixelSize(14);
  QApplication::setFont(font);
  // Without the file Qt's dialogs stay in English; the program runs all the same.
  installQtTranslations(*this);
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    // Application event filters would see the key once per widget it
    // propagates through; notify sees it once, before any widget.
    if (event->type() == QEvent::KeyPress &&
        dispatchToFormActions(receiver, static_cast<QKeyEvent*>(event))) {
      return true;
    }
    return QApplication::notify(receiver, event);
  } catch (...) {
    handleBoundaryException(std::current_exception());
    return false;
  }
}

}  // namespace varnel::forms
