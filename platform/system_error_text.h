#pragma once
#include <string>

namespace varnel {

// The operating system's text for an errno value, at most 256 characters, or
// "unknown error code N" when the system has no text of its own for it.
std::string systemErrorText(int code);

// The reason an errno value gives, in Traditional Chinese (Big5), for the
// lines the operator reads in the server's log and on its standard error,
// and the messages staff read. Errors nobody is expected to meet read as the
// system's own text with the code; 0 (no reason recorded) never reads as
// "Success".
std::string errorReasonText(int code);

}  // namespace varnel
