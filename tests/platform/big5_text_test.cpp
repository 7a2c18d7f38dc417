#include "platform/big5_text.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

struct RoundTrip {
  const char* utf8;
  const char* big5Hex;  // expected CP950 bytes
};

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The system's own texts, checked against their known CP950 bytes, plus the
// plain ASCII that the wire carries as kind names.
const RoundTrip kTexts[] = {
    {"資料庫不能同時開啟.", "b8eaaec6ae77a4a3afe0a650aec9b67db1d22e"},
    {"確定", "bd54a977"},
    {"找不到供應商或分店.", "a7e4a4a3a8eca8d1c0b3b0d3a9cea4c0a9b12e"},
    {"Server disconnected.", "53657276657220646973636f6e6e65637465642e"},
    {"", ""},
};

TEST(Big5Text, SystemTextsRoundTripThroughEveryForm) {
  for (const RoundTrip& t : kTexts) {
    SCOPED_TRACE(t.utf8);
    std::string b5 = big5(t.utf8);
    EXPECT_EQ(hex(b5), t.big5Hex);
    EXPECT_EQ(big5ToUtf8(b5), t.utf8);
    std::u16string u16 = big5ToUtf16(b5);
    EXPECT_EQ(utf16ToBig5(u16), b5);
  }
}

TEST(Big5Text, Utf16MatchesCodePoints) {
  EXPECT_EQ(big5ToUtf16(big5("確定 F2")), u"確定 F2");
}

TEST(Big5Text, CharacterWithoutBig5FormIsRefusedNotReplaced) {
  // Simplified 库, an emoji and Hangul have no Big5 form.
  const struct {
    const char* utf8;
    size_t offset;
  } cases[] = {{"庫存库", 6}, {"A😀", 1}, {"한", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    try {
      utf8ToBig5(c.utf8);
      FAIL() << "converted a text with no Big5 form";
    } catch (const TextConversionError& e) {
      EXPECT_EQ(e.offset(), c.offset);
      EXPECT_NE(std::string(e.what()).find("no form"), std::string::npos);
    }
    EXPECT_FALSE(hasBig5Form(c.utf8));
  }
  EXPECT_TRUE(hasBig5Form("庫存"));
  EXPECT_THROW(utf16ToBig5(u"庫存库"), TextConversionError);
}

TEST(Big5Text, MalformedInputIsAnError) {
  EXPECT_THROW(big5ToUtf8(std::string("\xb8", 1)), TextConversionError);   // cut lead byte
  EXPECT_THROW(utf8ToBig5(std::string("\xe5\xba", 2)), TextConversionError);  // cut UTF-8
  EXPECT_THROW(utf8ToBig5(std::string("\xff", 1)), TextConversionError);
}

TEST(Big5Text, LongTextsConvertWhole) {
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "商品";
  std::string b5 = utf8ToBig5(utf8);
  EXPECT_EQ(b5.size(), 20000u);
  EXPECT_EQ(big5ToUtf8(b5), utf8);
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

TEST(Big5Text, TrimBlanksKeepsEveryBig5Character) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"  /home/備份 \r\n", "/home/備份"},
      // A trail byte of 0x40 and above is never taken for a blank.
      {big5(" 許功蓋 "), big5("許功蓋")},
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimBlanks(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varnel
