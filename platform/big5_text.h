#pragma once
// Big5 (code page 950) is the text of the programs, the database file and the
// wire. These helpers are the only place where text changes encoding: UTF-8
// literals in our sources become Big5 through big5(), and Qt's UTF-16 meets
// Big5 only through the UTF-16 pair below.
//
// A character with no Big5 form is refused with TextConversionError, never
// dropped or replaced, so nothing a user typed is silently altered.

#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel {

class TextConversionError : public std::runtime_error {
 public:
  TextConversionError(const std::string& what, size_t offset)
      : std::runtime_error(what), offset_(offset) {}
  // Byte offset in the input (code unit offset for UTF-16) of the first
  // character that could not be converted.
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
};

std::string utf8ToBig5(std::string_view utf8);
std::string big5ToUtf8(std::string_view big5);
std::string utf16ToBig5(std::u16string_view utf16);
std::u16string big5ToUtf16(std::string_view big5);

// The text without blanks and control characters at either end. Big5 trail
// bytes are never below 0x40, so cutting bytes here cannot split a character.
std::string trimBlanks(std::string_view text);

// True when every character of the UTF-8 text has a Big5 form.
bool hasBig5Form(std::string_view utf8);

// The one way a UTF-8 literal of ours becomes Big5: big5("確定").
// A literal without a Big5 form is a programming error and throws.
inline std::string big5(std::string_view utf8Literal) { return utf8ToBig5(utf8Literal); }

}  // namespace varnel
