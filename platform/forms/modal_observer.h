#pragma once
// A hook for tests: told each time a form starts a modal show, after its show
// handler was posted. The scripted responder is the one observer.

namespace varnel::forms {

class Form;

class ModalObserver {
 public:
  virtual ~ModalObserver() = default;
  virtual void modalFormShown(Form& form) = 0;
};

// Borrowed; null for none. The observer must outlive its installation.
void setModalObserver(ModalObserver* observer);
ModalObserver* modalObserver();

}  // namespace varnel::forms
