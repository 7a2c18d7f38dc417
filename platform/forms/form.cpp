/*
 * Implements the Form base. showModal runs QDialog::exec under flags that setModalResult,
 * closeEvent and reject check, so every way out of a modal show passes onClose through
 * closeAllowed and ends with a non-zero result. Show and hide events apply the placement once per
 * show, focus the first tab-order control and post onShow; placed_ and restoring_ tie
 * showRestored, setVisible and showEvent together. A file-wide pointer holds the observer that is
 * told of each modal show.
 */
#include "platform/forms/form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "platform/forms/alignment.h"
#include "platform/forms/application.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/modal_observer.h"
#include "platform/forms/qt_text.h"

namespace varnel::forms {
namespace {

// Borrowed; null means no one is told of modal shows.
ModalObserver* currentObserver = nullptr;

}  // namespace

void setModalObserver(ModalObserver* observer) { currentObserver = observer; }
ModalObserver* modalObserver() { return currentObserver; }

Form::Form(QWidget* owner) : QDialog(owner) {
  // A plain window with minimise and maximise boxes like any form; dialogs that
  // want a fixed border say so with setClientSize.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
}

Form::~Form() = default;

void Form::setCaption(const std::string& big5Caption) { setWindowTitle(toQt(big5Caption)); }

std::string Form::caption() const { return fromQt(windowTitle()); }

void Form::setClientSize(int width, int height, bool fixedBorder) {
  if (fixedBorder) {
    setFixedSize(width, height);
    // A fixed-size window also loses its minimise and maximise boxes.
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  } else {
    resize(width, height);
  }
}

void Form::setColor(uint32_t bgr) {
  color_ = bgr;
  QPalette pal = palette();
  // The marker takes the application's button colour instead of being converted as a BGR value.
  pal.setColor(QPalette::Window, bgr == buttonFaceColor
                                     ? QGuiApplication::palette().color(QPalette::Button)
                                     : colorFromBgr(bgr));
  setPalette(pal);
  // Without auto-fill, the window colour set in the palette would not be painted.
  setAutoFillBackground(true);
  update();
}

void Form::setFontHeight(int pixels) {
  QFont f = font();
  f.setPixelSize(pixels);
  setFont(f);
}

void Form::setFontFamily(const std::string& family) {
  QFont f = font();
  QStringList families = Application::defaultFontFamilies();
  // The chosen family goes in front; the application's default families stay behind it as
  // fallbacks.
  families.prepend(QString::fromStdString(family));
  f.setFamilies(families);
  setFont(f);
}

ActionList& Form::actionList() {
  if (actionLists_.empty()) actionLists_.push_back(std::make_unique<ActionList>());
  return *actionLists_.front();
}

ActionList& Form::addActionList() {
  // With no list yet, this makes and returns the first list, so actionList and addActionList agree
  // on it.
  if (actionLists_.empty()) return actionList();
  actionLists_.push_back(std::make_unique<ActionList>());
  return *actionLists_.back();
}

Action* Form::actionForKey(int key, Qt::KeyboardModifiers modifiers) const {
  // Lists are searched in the order added, and the first list with a match wins.
  for (auto& list : actionLists_) {
    if (Action* action = list->find(key, modifiers)) return action;
  }
  return nullptr;
}

int Form::showModal() {
  modalResult_ = 0;
  inModalLoop_ = true;
  // Cleared so that applyPlacement places the form again for this show.
  placed_ = false;
  setWindowModality(Qt::ApplicationModal);
  exec();
  inModalLoop_ = false;
  // If nothing stored a result, the show counts as cancelled.
  if (modalResult_ == 0) modalResult_ = 2;
  return modalResult_;
}

void Form::setModalResult(int result) {
  modalResult_ = result;
  // The value is kept even outside a modal loop, and 0 never ends the loop.
  if (!inModalLoop_ || result == 0) return;
  if (!closeAllowed()) {
    // A veto clears the result, so the loop keeps running as though nothing had been set.
    modalResult_ = 0;
    return;
  }
  done(result);
}

void Form::forceModalResult(int result) {
  if (!inModalLoop_) return;
  modalResult_ = result;
  // Unlike setModalResult, this does not ask onClose.
  done(result);
}

void Form::closeForm() {
  if (inModalLoop_) {
    setModalResult(2);
  } else {
    close();
  }
}

void Form::showRestored(bool maximized) {
  // restoring_ makes setVisible keep the given state and makes showEvent skip placement, focus and
  // onShow; it lasts only for this call.
  restoring_ = true;
  // Only the minimised and maximised bits change; every other state bit is kept.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                 (maximized ? Qt::WindowMaximized : Qt::WindowNoState));
  show();
  raise();
  activateWindow();
  restoring_ = false;
}

void Form::setTabOrder(const std::vector<QWidget*>& controls) {
  tabOrder_ = controls;
  for (size_t i = 1; i < controls.size(); ++i) QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void Form::focusFirstControl() {
  for (QWidget* control : tabOrder_) {
    // The first control that is shown, enabled and focusable gets the focus; if none qualifies,
    // the focus stays where Qt put it.
    if (!control->isHidden() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus &&
        control->isVisibleTo(this)) {
      control->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

bool Form::closeAllowed() {
  if (!onClose) return true;
  CloseAction action = CloseAction::close;
  // Starts true and is cleared only when onClose returns, so an exception counts as a veto.
  bool threw = true;
  runGuarded([&] {
    onClose(action);
    threw = false;
  });
  // A close handler that failed keeps the form open: nothing it guards is lost.
  return !threw && action != CloseAction::none;
}

void Form::applyPlacement() {
  // Placement runs once per show; showModal and hideEvent clear the flag.
  if (placed_) return;
  placed_ = true;
  // Falls back to the primary screen when the form has no screen yet.
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (placement_ == Placement::screenCenter && screen) {
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  } else if (placement_ == Placement::ownerCenter && parentWidget()) {
    // Centres on the owner's top-level window, not on the owner widget itself.
    QRect owner = parentWidget()->window()->geometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
  }
}

void Form::setVisible(bool visible) {
  // The state must be set before the window appears, or it opens at its
  // designed size first; a restore keeps the state it was given.
  if (visible && isHidden() && !restoring_ && placement_ == Placement::maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
  QDialog::setVisible(visible);
}

void Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show or a restore skips placement, focus and onShow.
  if (event->spontaneous() || restoring_) return;
  applyPlacement();
  if (!tabOrder_.empty()) focusFirstControl();
  QPointer<Form> self(this);
  // The QPointer drops the call if the form was deleted before the posted call runs.
  QTimer::singleShot(0, this, [self] {
    if (self && self->onShow) runGuarded(self->onShow);
  });
  if (inModalLoop_ && modalObserver()) modalObserver()->modalFormShown(*this);
}

void Form::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) {
    // Lets the next show place the form again.
    placed_ = false;
    if (onHide) runGuarded(onHide);
  }
}

void Form::closeEvent(QCloseEvent* event) {
  if (!closeAllowed()) {
    event->ignore();
    return;
  }
  event->accept();
  if (inModalLoop_) {
    // A result set before the close is kept; otherwise the close counts as 2.
    if (modalResult_ == 0) modalResult_ = 2;
    done(modalResult_);
  } else {
    // A non-modal form is hidden, not deleted.
    hide();
  }
}

void Form::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No default button and no Esc-rejects: only actions and the focused
      // control react to these keys.
      event->ignore();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void Form::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  arrangeAlignedChildren(this);
}

void Form::reject() {
  // Goes through setModalResult so that onClose can still veto.
  if (inModalLoop_) {
    setModalResult(2);
  } else {
    close();
  }
}

}  // namespace varnel::forms
