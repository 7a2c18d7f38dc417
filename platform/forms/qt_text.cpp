/*
 * Converts texts between Big5 std::string and Qt's QString, and counts the Big5 bytes of a QString
 * without converting it. toQt repairs a failed conversion by splitting around the bad byte and
 * recursing on each side. big5Length and big5Start both walk the text one character at a time
 * using characterAt, which counts one byte for ASCII and two bytes for anything else.
 */
#include "platform/forms/qt_text.h"

#include "platform/big5_text.h"

namespace varnel::forms {
namespace {

QString fromUtf16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString toQt(std::string_view big5Text) {
  try {
    return fromUtf16(big5ToUtf16(big5Text));
  } catch (const TextConversionError& e) {
    // Keep what converts, mark the bad byte, go on after it.
    size_t bad = std::min(e.offset(), big5Text.size());
    QString out;
    // Example: a bad byte at offset 3 of 10 bytes gives bytes 0–2 converted, one U+FFFD for byte
    // 3, and bytes 4–9 passed through toQt again, so each further bad byte gets its own mark. The
    // offset is clamped first so substr cannot go past the end.
    if (bad > 0) out += toQt(big5Text.substr(0, bad));
    out += QChar(0xFFFD);
    if (bad + 1 < big5Text.size()) out += toQt(big5Text.substr(bad + 1));
    return out;
  }
}

std::string fromQt(const QString& text) {
  return utf16ToBig5(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())));
}

// The literal goes through Big5 first, so a text that has no Big5 form throws here rather than
// reaching the screen.
QString qtLiteral(std::string_view utf8Literal) { return toQt(big5(utf8Literal)); }

bool hasBig5Form(const QString& text) {
  try {
    // The converted text is thrown away; only whether the conversion throws matters.
    fromQt(text);
    return true;
  } catch (const TextConversionError&) {
    return false;
  }
}

namespace {

// The character starting at i: its UTF-16 units and its Big5 bytes.
struct Character {
  qsizetype units;
  size_t bytes;
};
Character characterAt(const QString& text, qsizetype i) {
  // A surrogate pair counts as one character of two units, and an unpaired surrogate counts as one
  // unit. Either way, a non-ASCII character counts two bytes.
  if (text[i].unicode() < 0x80) return {1, 1};
  bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
  return {pair ? 2 : 1, 2};
}

}  // namespace

size_t big5Length(const QString& text) {
  size_t bytes = 0;
  for (qsizetype i = 0; i < text.size();) {
    Character c = characterAt(text, i);
    bytes += c.bytes;
    i += c.units;
  }
  return bytes;
}

QString big5Start(const QString& text, size_t bytes) {
  size_t used = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    Character c = characterAt(text, i);
    // The walk stops before a character that would pass the limit. Example: 'A' followed by a
    // Chinese character, with bytes 2, gives just "A", because the Chinese character would make 3
    // bytes.
    if (used + c.bytes > bytes) break;
    used += c.bytes;
    i += c.units;
  }
  return text.left(i);
}

}  // namespace varnel::forms
