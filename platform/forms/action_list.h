#pragma once
// Actions: a caption that carries the key ("儲存 F2"), a shortcut, an enabled
// flag and a handler. Buttons bound to an action show its caption and follow
// its enabled flag. The form that owns the list gives its actions the first pick
// of every key pressed anywhere on it, before the focused control sees the key,
// even when the action's button is hidden; a disabled action does nothing.

#include <QKeyCombination>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel::forms {

class Action {
 public:
  Action(std::string caption, QKeyCombination shortcut, std::function<void()> onExecute)
      : caption_(std::move(caption)), shortcut_(shortcut), onExecute_(std::move(onExecute)) {}
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  const std::string& caption() const { return caption_; }  // Big5
  void setCaption(const std::string& big5Caption);
  QKeyCombination shortcut() const { return shortcut_; }
  void setShortcut(QKeyCombination shortcut) { shortcut_ = shortcut; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  void setOnExecute(std::function<void()> handler) { onExecute_ = std::move(handler); }

  // Runs the handler inside the exception guard when enabled. Returns whether
  // it ran.
  bool execute();

  // True when the key event's key and modifiers are this action's shortcut.
  // Enter and Return count as one key; the keypad flag is ignored.
  bool matches(int key, Qt::KeyboardModifiers modifiers) const;

  // Called after the caption or the enabled flag changed (bound buttons).
  // Returns an id for unwatch.
  int watch(std::function<void()> changed);
  void unwatch(int id);

 private:
  void notify();

  std::string caption_;
  QKeyCombination shortcut_;  // no key: Qt::Key(0)
  bool enabled_ = true;
  std::function<void()> onExecute_;
  std::vector<std::pair<int, std::function<void()>>> watchers_;
  int nextWatcherId_ = 1;
};

// The actions of one form, in the order added; the first match of a key wins.
class ActionList {
 public:
  ActionList() = default;
  ActionList(const ActionList&) = delete;
  ActionList& operator=(const ActionList&) = delete;

  // caption is Big5 (write big5("儲存 F2")).
  Action* add(const std::string& caption, QKeyCombination shortcut,
              std::function<void()> onExecute = {});
  void setAllEnabled(bool enabled);
  Action* find(int key, Qt::KeyboardModifiers modifiers) const;
  const std::vector<std::unique_ptr<Action>>& actions() const { return actions_; }

 private:
  std::vector<std::unique_ptr<Action>> actions_;
};

}  // namespace varnel::forms
