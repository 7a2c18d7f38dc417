// The payload reader and writer: the three encodings in their exact bytes,
// and every read kept inside the payload with a ProtocolError of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "support/temp_dir.h"

namespace {

using varnel::PayloadReader;
using varnel::PayloadWriter;
using varnel::ProtocolError;

TEST(PayloadWriter, WritesLittleEndianIntsTextsWithTheirNulAndBytes) {
  PayloadWriter w;
  w.putInt(-2);
  w.putInt(0x01020304);
  w.putText("ab");
  w.putText(static_cast<const char*>(nullptr));
  w.putText(std::string_view("x\0y", 3));  // cut at the NUL so the fields stay aligned
  w.putByte(-128);
  w.putFlag(true);
  EXPECT_EQ(w.bytes(), std::string("\xfe\xff\xff\xff\x04\x03\x02\x01" "ab\0" "\0" "x\0" "\x80\x01", 16));
  w.clear();
  EXPECT_TRUE(w.empty());
}

TEST(PayloadReader, ReadsBackWhatTheWriterWrote) {
  PayloadWriter w;
  w.putInt(-2147483647 - 1);
  w.putText("\xb3\x5c\xa5\x5c");  // Big5 with 0x5C second bytes
  w.putText("");
  w.putByte(7);
  w.putFlag(false);
  PayloadReader r(w.data(), w.size());
  EXPECT_EQ(r.getInt(), -2147483647 - 1);
  EXPECT_STREQ(r.getText(), "\xb3\x5c\xa5\x5c");
  EXPECT_STREQ(r.getText(), "");
  EXPECT_EQ(r.getByte(), 7);
  EXPECT_FALSE(r.getFlag());
  EXPECT_TRUE(r.atEnd());
}

// Each read that the bytes cannot satisfy raises ProtocolError (a class-0
// dbException) and leaves the position where it was.
TEST(PayloadReader, RefusesEveryReadOutsideThePayload) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(PayloadReader&)> read;
  };
  const Case cases[] = {
      {"int from three bytes", std::string("\1\2\3", 3), [](PayloadReader& r) { r.getInt(); }},
      {"int from nothing", "", [](PayloadReader& r) { r.getInt(); }},
      {"text without its NUL", "abc", [](PayloadReader& r) { r.getText(); }},
      {"text from nothing", "", [](PayloadReader& r) { r.getText(); }},
      {"byte from nothing", "", [](PayloadReader& r) { r.getByte(); }},
      {"bytes past the end", "ab", [](PayloadReader& r) {
         char out[3];
         r.getBytes(out, 3);
       }},
      {"negative count", std::string("\xff\xff\xff\xff", 4), [](PayloadReader& r) { r.getCount(1); }},
      {"count the rest cannot hold", std::string("\2\0\0\0" "12345678" "1234567", 19),
       [](PayloadReader& r) { r.getCount(8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadReader r(c.bytes.data(), c.bytes.size());
    try {
      c.read(r);
      ADD_FAILURE() << "read outside the payload accepted";
    } catch (const ProtocolError& e) {
      EXPECT_EQ(e.getErrCode(), 0);
      EXPECT_NE(e.getMsg(), nullptr);
    }
    EXPECT_EQ(r.position(), 0u);
  }
}

TEST(PayloadReader, ACountThatFitsIsReturned) {
  const std::string bytes("\2\0\0\0" "12345678" "12345678", 20);
  PayloadReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.getCount(8), 2);
  EXPECT_EQ(r.remaining(), 16u);
}

// A count is taken only when the bytes after it can hold that many entries of
// the least size, wherever the count stands in the payload.
TEST(PayloadReader, CountsAreBoundedByThePayloadLeft) {
  const struct {
    int32_t count;
    size_t bytesAfter;
    size_t entrySize;
    bool accepted;
  } cases[] = {
      {0, 0, 8, true},     {1, 8, 8, true},      {2, 16, 8, true},   {2, 15, 8, false},
      {3, 36, 12, true},   {4, 36, 12, false},   {-1, 100, 8, false}, {2147483647, 64, 8, false},
      {-2147483647 - 1, 64, 1, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.count);
    PayloadWriter w;
    w.putText("PO");  // what stands before the count
    w.putInt(k.count);
    const std::string bytes = w.bytes() + std::string(k.bytesAfter, '\1');
    PayloadReader r(bytes.data(), bytes.size());
    r.getText();
    if (k.accepted) {
      EXPECT_EQ(r.getCount(k.entrySize), k.count);
    } else {
      EXPECT_THROW(r.getCount(k.entrySize), ProtocolError);
      EXPECT_EQ(r.position(), 3u);
    }
  }
  PayloadReader empty(nullptr, 0);
  EXPECT_THROW(empty.getCount(8), ProtocolError);
}

}  // namespace
