#pragma once
#include <string>

namespace varnel {

// The operating system's text for an errno value, at most 256 characters, or
// "unknown error code N" when the system has no text of its own for it.
std::string systemErrorText(int code);

}  // namespace varnel
