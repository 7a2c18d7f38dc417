#pragma once
// The layer's own message box, used to show an exception until a program
// installs its own display (setExceptionDisplay). One "確定" button; Enter, Esc
// and F4 close it.

#include <string>

namespace varnel::forms {

void showPlainMessage(const std::string& big5Message);

}  // namespace varnel::forms
