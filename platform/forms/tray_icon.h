#pragma once
// Puts a form into the notification area while it is minimised: the window is
// hidden and an icon shows its caption as tooltip; a click or double click on
// the icon brings the window back (maximised if it was) and hides the icon.
// Where the desktop has no notification area the form simply minimises.
// Bringing the window back is a restore, not a new show: the form's onShow
// (start-up work) does not run again.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include "platform/forms/form.h"

namespace varnel::forms {

class TrayIcon : public QObject {
 public:
  // form: borrowed, must outlive this (make the TrayIcon a member of the form).
  explicit TrayIcon(Form& form);
  ~TrayIcon() override;

  bool iconShown() const { return iconShown_; }
  // What a click on the icon does.
  void restore();

  // Tests pretend there is (or is not) a notification area; nullopt asks the
  // desktop.
  static void setAvailableForTests(std::optional<bool> available);
  static bool available();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void minimiseToTray(bool wasMaximized);

  Form& form_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool iconShown_ = false;
  bool wasMaximized_ = false;  // the state to restore
};

}  // namespace varnel::forms
