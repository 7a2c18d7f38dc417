#pragma once
// Driving forms without a person: tests run under Qt's offscreen platform, a
// scripted responder answers the modal forms in order and records what each
// showed, and small helpers press keys, type text and click as a user would
// (the events go through the application, so action keys win as they do for a
// user). The screenshot helpers render any form to a PNG.

#include <QPointer>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/modal_observer.h"

class QWidget;

namespace varnel::forms {

// What a modal form showed when it was answered (texts Big5).
struct ShownForm {
  std::string caption;
  std::vector<std::string> labels;   // captions of the visible labels, in creation order
  std::vector<std::string> buttons;  // captions of the visible buttons, in creation order
};

// Answers modal forms in the order they appear. Each step runs once the form
// is shown, its show handler has run and it is the topmost modal form; while
// the form stays open after a step, the next step runs on it too. A form that
// finds the script empty is closed with 2 and counted as unanswered, so a test
// never hangs. One responder at a time.
class ScriptedResponder : public ModalObserver {
 public:
  using Step = std::function<void(Form&)>;

  ScriptedResponder();
  ~ScriptedResponder() override;
  ScriptedResponder(const ScriptedResponder&) = delete;
  ScriptedResponder& operator=(const ScriptedResponder&) = delete;

  void add(Step step);
  // Shorthands: press a key on the form's focused control; set a result.
  void answerWithKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void answerWithResult(int result);

  const std::vector<ShownForm>& shown() const { return shown_; }
  int unanswered() const { return unanswered_; }
  size_t stepsLeft() const { return steps_.size(); }

 private:
  void modalFormShown(Form& form) override;
  void drive(QPointer<Form> form, bool first);

  std::deque<Step> steps_;
  std::vector<ShownForm> shown_;
  int unanswered_ = 0;
  ModalObserver* previous_;  // restored when this one goes
};

// Everything a form shows, read as a person would (Big5).
ShownForm describeForm(const Form& form);

// Sends a key press and release to the widget's focused control (or the
// widget when nothing inside has the focus).
void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types the UTF-8 text character by character into the widget, as key presses.
void typeText(QWidget* widget, const std::string& utf8Text);
// A left click (press and release) at a point of the widget; centre by default.
void clickAt(QWidget* widget, std::optional<QPoint> point = std::nullopt,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClickAt(QWidget* widget, QPoint point);

class StringGrid;
// Clicks a grid cell as a user would (Ctrl held for a disjunct row
// selection); row 0 of a grid with a fixed row is its title.
void clickGridCell(StringGrid& grid, int col, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClickGridCell(StringGrid& grid, int col, int row);
// Types a text into a grid cell as a user would: the cursor moves there
// (through the cell veto), the in-place editor opens, and the text, put in
// whole, reaches the cell and onCellEdited. False when the cursor may not go
// there or no editor opens.
bool typeIntoCell(StringGrid& grid, int col, int row, const std::string& big5Text);

// Renders the widget (a form and all it shows) into a PNG file. Returns false
// when the file could not be written.
bool renderToPng(QWidget& widget, const std::string& path);

// The value of "--screenshot=FILE" or "--screenshot FILE" on a program's
// command line, if any.
std::optional<std::string> screenshotArgument(int argc, char** argv);

// For "--screenshot FILE": once the window is shown and start-up work posted to
// the event loop has run, renders the topmost modal form (what a person would
// see) or else the window to FILE and ends the process at once with 0 (1 when
// the file could not be written), skipping every shut-down step.
void scheduleScreenshot(QWidget& window, const std::string& path);

}  // namespace varnel::forms
