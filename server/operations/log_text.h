#pragma once
// Texts from the wire that go into the server log. A peer chooses them, so a
// line feed or another control character in them could forge a log line of
// its own or move the cursor of whoever reads the log: every control byte
// becomes "?". Big5 is untouched: none of its bytes is a control byte.

#include <string>
#include <string_view>

namespace varnel {

std::string sanitizeLogText(std::string_view text);

// The local date and time of now as the log shows it: "yyyy/MM/dd HH:mm:ss".
std::string logTimeText();

}  // namespace varnel
