/*
 * Drives forms in tests with no person present. A ScriptedResponder installs itself as the modal
 * observer. Each modal form it hears about is driven through zero-delay timer calls until it is
 * the topmost modal widget, then recorded with describeForm and answered by the next scripted
 * step. The input helpers build Qt key and mouse events and send them synchronously, checking
 * whether a press deleted its target before sending the release. The grid helpers turn a column
 * and row into viewport points. The screenshot helpers read a command-line option, wait some
 * event-loop rounds, render the topmost modal widget and end the process.
 */
#include "platform/forms/test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "platform/forms/controls.h"
#include "platform/forms/string_grid.h"

#include <QHeaderView>
#include "platform/forms/qt_text.h"

namespace varnel::forms {

// Saves whichever observer was installed before and takes its place, so responders nest in stack
// order; the destructor puts the saved one back.
ScriptedResponder::ScriptedResponder() : previous_(modalObserver()) { setModalObserver(this); }

ScriptedResponder::~ScriptedResponder() { setModalObserver(previous_); }

void ScriptedResponder::add(Step step) { steps_.push_back(std::move(step)); }

void ScriptedResponder::answerWithKey(int key, Qt::KeyboardModifiers modifiers) {
  add([key, modifiers](Form& form) { pressKey(&form, key, modifiers); });
}

void ScriptedResponder::answerWithResult(int result) {
  add([result](Form& form) { form.setModalResult(result); });
}

// Only queues the first drive, so the form is answered from the event loop rather than inside the
// call that reports it. The QPointer lets drive see a deleted form, and with the form as the
// timer's context the call is dropped if the form goes first.
void ScriptedResponder::modalFormShown(Form& form) {
  QPointer<Form> target(&form);
  QTimer::singleShot(0, &form, [this, target] { drive(target, true); });
}

void ScriptedResponder::drive(QPointer<Form> form, bool first) {
  // A step posted for a form can outlive the responder that posted it.
  if (modalObserver() != this || !form || !form->inModalLoop()) return;
  // Another modal widget is on top, so this form retries on the next loop round; first is passed
  // on unchanged, so the form is recorded only when it is actually answered.
  if (QApplication::activeModalWidget() != form.data()) {
    // A form opened from this one's show handler is answered first.
    QTimer::singleShot(0, form.data(), [this, form, first] { drive(form, first); });
    return;
  }
  // Recorded on the first drive only, so a form answered by several steps appears once in shown().
  if (first) shown_.push_back(describeForm(*form));
  // An empty script closes the form with result 2 instead of leaving its modal loop waiting.
  if (steps_.empty()) {
    ++unanswered_;
    form->forceModalResult(2);
    return;
  }
  // The step is popped before it runs, so a step that opens a nested modal form leaves the
  // following steps for that nested form.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  step(*form);
  // The QPointer is tested again because the step may have deleted the form; a form still in its
  // modal loop gets the next step queued with first false.
  if (form && form->inModalLoop()) {
    QTimer::singleShot(0, form.data(), [this, form] { drive(form, false); });
  }
}

// findChildren walks all descendants, so labels and buttons inside nested panels count too;
// isVisibleTo judges visibility relative to the form, so this works even before the form itself is
// on screen.
ShownForm describeForm(const Form& form) {
  ShownForm shown;
  shown.caption = form.caption();
  for (QWidget* child : form.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&form)) continue;
    if (auto* label = dynamic_cast<Label*>(child)) shown.labels.push_back(label->caption());
    if (auto* button = dynamic_cast<Button*>(child)) shown.buttons.push_back(button->caption());
  }
  return shown;
}

namespace {

// The window's focus widget gets the key only when it is the widget or lies inside it; otherwise
// the widget itself receives it.
QWidget* keyTarget(QWidget* widget) {
  QWidget* focus = widget->window()->focusWidget();
  if (focus && (focus == widget || widget->isAncestorOf(focus))) return focus;
  return widget;
}

// Letters map to Key_A.. regardless of case, because case travels in the shift modifier and the
// event text. Digits map to Key_0.., and space maps to Key_Space. Any other character, e.g. '-',
// yields Key_unknown and is carried only by its text.
int keyForCharacter(QChar c) {
  if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return Qt::Key_A + (c.unicode() - 'a');
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return Qt::Key_A + (c.unicode() - 'A');
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return Qt::Key_0 + (c.unicode() - '0');
  if (c == QLatin1Char(' ')) return Qt::Key_Space;
  return Qt::Key_unknown;
}

// Both events are delivered synchronously through sendEvent, so any handler has finished before
// the next key is sent.
void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  QPointer<QWidget> guard(target);
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  if (!guard) return;  // the key closed and deleted the form
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

}  // namespace

// Attaches the text a keyboard would: Key_B gives "b", or "B" with Shift, but Ctrl+B gives none.
// Return and Enter give "\r" and Escape gives character 27; every other key goes with empty text.
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QString text;
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::ControlModifier)) {
    text = QChar(char16_t((modifiers & Qt::ShiftModifier ? 'A' : 'a') + (key - Qt::Key_A)));
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    text = QStringLiteral("\r");
  } else if (key == Qt::Key_Escape) {
    text = QString(QChar(27));
  }
  sendKey(keyTarget(widget), key, modifiers, text);
}

void typeText(QWidget* widget, const std::string& utf8Text) {
  // Each QChar is one UTF-16 unit, so a character outside the Basic Multilingual Plane goes out as
  // two Key_unknown events.
  const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
  for (QChar c : text) {
    Qt::KeyboardModifiers modifiers = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    sendKey(keyTarget(widget), keyForCharacter(c), modifiers, QString(c));
  }
}

void clickAt(QWidget* widget, std::optional<QPoint> point, Qt::KeyboardModifiers modifiers) {
  // Without a point the widget's centre is used; e.g. a 100x30 rect gives QRect::center (49,14).
  // The global position is mapped from the same point so both agree.
  QPointF at = point ? QPointF(*point) : QPointF(widget->rect().center());
  QPointF global = widget->mapToGlobal(at);
  QPointer<QWidget> guard(widget);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    modifiers);
  QApplication::sendEvent(widget, &press);
  if (!guard) return;
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      modifiers);
  QApplication::sendEvent(widget, &release);
}

// Sends the sequence of a real double click: a full press and release, then a DblClick event in
// place of the second press, then the second release.
void doubleClickAt(QWidget* widget, QPoint point) {
  clickAt(widget, point);
  QPointF at(point);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &dbl);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void clickGridCell(StringGrid& grid, int col, int row, Qt::KeyboardModifiers modifiers) {
  // With one fixed row, row 0 is drawn by the horizontal header rather than the viewport, so the
  // header's viewport is clicked at the middle of section col; e.g. a section at x=80 of width 60
  // in a 24-pixel header is clicked at (110,12).
  if (row == 0 && grid.fixedRows() == 1) {
    QHeaderView* header = grid.horizontalHeader();
    QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
    clickAt(header->viewport(), at, modifiers);
    return;
  }
  // visualRect is in viewport coordinates, so its centre is passed straight to the viewport.
  QRect cell = grid.visualRect(grid.model()->index(row, col));
  clickAt(grid.viewport(), cell.center(), modifiers);
}

void doubleClickGridCell(StringGrid& grid, int col, int row) {
  QRect cell = grid.visualRect(grid.model()->index(row, col));
  doubleClickAt(grid.viewport(), cell.center());
}

bool typeIntoCell(StringGrid& grid, int col, int row, const std::string& big5Text) {
  // A person types after the event loop ran: editors closed since are gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A vetoed cursor move ends here, before editor mode is switched on.
  if (!grid.setCursorCell(col, row)) return false;
  grid.setEditorMode(true);
  QLineEdit* editor = grid.inPlaceEditor();
  if (editor == nullptr) return false;
  // setText does not emit textEdited, so the signal is raised by hand with the whole text; toQt
  // converts the Big5 bytes.
  editor->setText(toQt(big5Text));
  emit editor->textEdited(editor->text());
  return true;
}

bool renderToPng(QWidget& widget, const std::string& path) {
  QPixmap image = widget.grab();
  return image.save(QString::fromStdString(path), "PNG");
}

std::optional<std::string> screenshotArgument(int argc, char** argv) {
  const std::string withValue = "--screenshot=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // rfind at position 0 is a prefix test, so "--screenshot=a.png" yields "a.png". The spaced
    // form needs a following argument, so a bare "--screenshot" at the end is ignored. The first
    // match wins.
    if (argument.rfind(withValue, 0) == 0) return argument.substr(withValue.size());
    if (argument == "--screenshot" && i + 1 < argc) return std::string(argv[i + 1]);
  }
  return std::nullopt;
}

namespace {

void screenshotWhenSettled(QPointer<QWidget> window, std::string path, int roundsLeft) {
  // Each round re-posts itself with a zero-delay timer, so the capture comes after five more
  // passes through queued events.
  if (roundsLeft > 0) {
    QTimer::singleShot(0, [window, path, roundsLeft] {
      screenshotWhenSettled(window, path, roundsLeft - 1);
    });
    return;
  }
  // The topmost modal widget wins over the window. If the window was deleted and no modal widget
  // is up, target is null and the exit code is 1.
  QWidget* target = QApplication::activeModalWidget();
  if (!target) target = window.data();
  bool saved = target && renderToPng(*target, path);
  // C streams are flushed by hand because _exit skips the normal exit processing that would flush
  // them.
  std::fflush(nullptr);
  // Ends here on purpose: a screenshot run does no shut-down work.
  ::_exit(saved ? 0 : 1);
}

}  // namespace

void scheduleScreenshot(QWidget& window, const std::string& path) {
  // The QPointer turns into null if the window is destroyed during the 100 ms wait, which
  // screenshotWhenSettled then handles.
  QPointer<QWidget> target(&window);
  // A few rounds of the event queue let start-up handlers posted at the first
  // show run (and open their first modal form, if any).
  QTimer::singleShot(100, [target, path] { screenshotWhenSettled(target, path, 5); });
}

}  // namespace varnel::forms
