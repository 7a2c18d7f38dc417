/*
 * Hides a form into the system tray when it is minimised and brings it back on a tray click. An
 * event filter on the form spots the change to minimised and queues minimiseToTray. That call
 * records whether the window was maximised, shows the icon with the window title and hides the
 * form; restore reverses this. iconShown_ keeps both directions from running twice, and a static
 * override lets tests decide whether a tray exists.
 */
#include "platform/forms/tray_icon.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace varnel::forms {
namespace {

std::optional<bool> availableOverride;

// The application's icon, or a plain one: the tray refuses an empty icon.
QIcon trayIconImage() {
  QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) return icon;
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(0x2e, 0x6d, 0xb4));
  QPainter painter(&pixmap);
  painter.setPen(Qt::white);
  painter.drawRect(4, 4, 23, 23);
  return QIcon(pixmap);
}

}  // namespace

void TrayIcon::setAvailableForTests(std::optional<bool> available) { availableOverride = available; }

// The test override, when set, wins over the desktop's answer in either direction.
bool TrayIcon::available() {
  return availableOverride ? *availableOverride : QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIcon::TrayIcon(Form& form) : form_(form), icon_(std::make_unique<QSystemTrayIcon>()) {
  icon_->setIcon(trayIconImage());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                       restore();
                     }
                   });
  form_.installEventFilter(this);
}

TrayIcon::~TrayIcon() { form_.removeEventFilter(this); }

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  // Reacts only while no icon is shown and the form really is minimised, so later state changes
  // while it sits in the tray do nothing.
  if (watched == &form_ && event->type() == QEvent::WindowStateChange && !iconShown_ &&
      form_.isMinimized() && available()) {
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Read from the event's old state now, because that state is gone by the time the queued call
    // runs.
    bool wasMaximized = change->oldState() & Qt::WindowMaximized;
    // Hiding inside the state change confuses some window managers.
    QPointer<TrayIcon> self(this);
    QTimer::singleShot(0, this, [self, wasMaximized] {
      if (self) self->minimiseToTray(wasMaximized);
    });
  }
  return QObject::eventFilter(watched, event);
}

void TrayIcon::minimiseToTray(bool wasMaximized) {
  // Checked again because the form may have been restored, or already sent to the tray, before the
  // queued call ran.
  if (!form_.isMinimized() || iconShown_) return;
  wasMaximized_ = wasMaximized;
  icon_->setToolTip(form_.windowTitle());
  iconShown_ = true;
  // The form is hidden even when the real tray is missing (as under a test override), so
  // iconShown_ still tracks that the window is hidden.
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
  form_.hide();
}

void TrayIcon::restore() {
  if (!iconShown_) return;
  iconShown_ = false;
  icon_->hide();
  form_.showRestored(wasMaximized_);
}

}  // namespace varnel::forms
