/*
 * Converts text between UTF-8, UTF-16LE and the Big5 code page CP950 with iconv, every direction
 * going through convert(), which turns an unavailable or failed conversion into a
 * TextConversionError carrying the offset of the bad input. trimBlanks strips control characters
 * and spaces, and hasBig5Form tests a UTF-8 text by attempting the conversion.
 */
#include "big5_text.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace varnel {
namespace {

// One iconv conversion of a whole buffer. iconv descriptors are not shared
// between threads, so each call opens its own; texts here are short.
std::string convert(const char* from, const char* to, const char* in, size_t inBytes,
                    const char* directionName) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw TextConversionError(std::string("text conversion ") + directionName + " is not available", 0);
  }
  std::string out;
  // Twice the input plus 16 bytes is a first guess; on E2BIG the buffer doubles and the loop
  // resumes, keeping the bytes already produced.
  out.resize(inBytes * 2 + 16);
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = inBytes;
  size_t produced = 0;
  for (;;) {
    // outPtr is recomputed from produced on each pass because resize may move the buffer.
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    // Once all input is consumed, the call with a null input flushes any pending shift state; for
    // empty input this is the only call.
    size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
    produced = out.size() - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    int err = errno;
    iconv_close(cd);
    // offset counts the input bytes consumed before the failing character.
    size_t offset = inBytes - inLeft;
    char msg[160];
    if (err == EILSEQ) {
      std::snprintf(msg, sizeof msg, "%s: character at byte %zu has no form in the target code page",
                    directionName, offset);
    } else {
      std::snprintf(msg, sizeof msg, "%s: incomplete character at byte %zu", directionName, offset);
    }
    throw TextConversionError(msg, offset);
  }
  iconv_close(cd);
  out.resize(produced);
  return out;
}

}  // namespace

std::string utf8ToBig5(std::string_view utf8) {
  return convert("UTF-8", "CP950", utf8.data(), utf8.size(), "UTF-8 to Big5");
}

std::string big5ToUtf8(std::string_view big5Text) {
  return convert("CP950", "UTF-8", big5Text.data(), big5Text.size(), "Big5 to UTF-8");
}

std::string utf16ToBig5(std::u16string_view utf16) {
  try {
    return convert("UTF-16LE", "CP950", reinterpret_cast<const char*>(utf16.data()),
                   utf16.size() * sizeof(char16_t), "UTF-16 to Big5");
  } catch (const TextConversionError& e) {
    // The byte offset becomes a char16_t index: a bad character at byte 6 is reported at unit 3.
    throw TextConversionError(e.what(), e.offset() / sizeof(char16_t));
  }
}

std::u16string big5ToUtf16(std::string_view big5Text) {
  std::string bytes = convert("CP950", "UTF-16LE", big5Text.data(), big5Text.size(), "Big5 to UTF-16");
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    // Bytes are assembled low byte first, matching UTF-16LE whatever the host's byte order.
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::string trimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

bool hasBig5Form(std::string_view utf8) {
  try {
    utf8ToBig5(utf8);
    return true;
  } catch (const TextConversionError&) {
    return false;
  }
}

}  // namespace varnel
