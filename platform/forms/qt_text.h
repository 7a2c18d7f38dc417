#pragma once
// The one crossing between our Big5 texts and Qt's UTF-16. Every control of the
// form layer takes and gives Big5 std::string; QString never leaves the layer.

#include <QColor>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel::forms {

// Big5 to QString for showing. Never throws: a byte sequence that is not Big5
// (damaged data) is shown as U+FFFD per bad byte, so a message can always appear.
QString toQt(std::string_view big5);

// QString to Big5. Throws TextConversionError for a character with no Big5 form;
// the controls refuse such characters as they are typed, so this holds for
// every text a user can enter.
std::string fromQt(const QString& text);

// A UTF-8 literal of our sources straight to Qt ("確定"); for texts that exist
// only on screen. Throws when the literal has no Big5 form, like big5().
QString qtLiteral(std::string_view utf8Literal);

// True when every character of the text has a Big5 form.
bool hasBig5Form(const QString& text);

// The bytes the text takes in Big5: one for an ASCII character, two for any
// other (no Big5 character is longer, so a count never falls short).
size_t big5Length(const QString& text);
// The longest start of the text that takes at most `bytes` in Big5; it never
// ends inside a character.
QString big5Start(const QString& text, size_t bytes);

// The old library's colours are 0x00BBGGRR; QColor is RGB.
inline QColor colorFromBgr(uint32_t bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace varnel::forms
