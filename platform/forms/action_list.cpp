/*
 * Actions notify the buttons watching them when their caption or enabled flag changes, run their
 * handler through the exception guard, and match key presses against their shortcut. ActionList
 * owns its actions and find returns the first one, in the order added, whose shortcut matches.
 */
#include "platform/forms/action_list.h"

#include "platform/forms/exception_guard.h"

namespace varnel::forms {
namespace {

int normalisedKey(int key) { return key == Qt::Key_Enter ? Qt::Key_Return : key; }

}  // namespace

void Action::setCaption(const std::string& big5Caption) {
  caption_ = big5Caption;
  notify();
}

void Action::setEnabled(bool enabled) {
  // An unchanged flag returns early, so watchers hear only of real changes; setCaption notifies
  // even when the caption is the same.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  notify();
}

bool Action::execute() {
  if (!enabled_) return false;
  runGuarded(onExecute_);
  return true;
}

bool Action::matches(int key, Qt::KeyboardModifiers modifiers) const {
  // An action with no key matches nothing, whatever the key code.
  if (shortcut_.key() == Qt::Key(0)) return false;
  modifiers &= ~Qt::KeypadModifier;
  return normalisedKey(shortcut_.key()) == normalisedKey(key) &&
         shortcut_.keyboardModifiers() == modifiers;
}

int Action::watch(std::function<void()> changed) {
  int id = nextWatcherId_++;
  watchers_.emplace_back(id, std::move(changed));
  return id;
}

void Action::unwatch(int id) {
  for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
    if (it->first == id) {
      watchers_.erase(it);
      return;
    }
  }
}

void Action::notify() {
  // Iterates a copy so a watcher that calls watch or unwatch while being notified cannot
  // invalidate the loop.
  auto copy = watchers_;
  for (auto& watcher : copy) watcher.second();
}

Action* ActionList::add(const std::string& caption, QKeyCombination shortcut,
                        std::function<void()> onExecute) {
  actions_.push_back(std::make_unique<Action>(caption, shortcut, std::move(onExecute)));
  return actions_.back().get();
}

void ActionList::setAllEnabled(bool enabled) {
  for (auto& action : actions_) action->setEnabled(enabled);
}

Action* ActionList::find(int key, Qt::KeyboardModifiers modifiers) const {
  for (auto& action : actions_) {
    if (action->matches(key, modifiers)) return action.get();
  }
  return nullptr;
}

}  // namespace varnel::forms
