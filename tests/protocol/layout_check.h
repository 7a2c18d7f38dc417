#pragma once
// Checks one wire layout the way the two programs run it: the sender's writer
// gives exactly the bytes of the layout table, the receiver's reader takes them
// back (what it read, written again, is the same bytes), stops at the end
// marker where the layout has one, and refuses every shorter payload with a
// ProtocolError without reading outside it. A record's reader also leaves its
// record as it was when it refuses.
//
// A case is built once per layout (recordCase, rowCase) and checked by
// checkLayout, so every layout is held to the same rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "protocol/record_layouts.h"

namespace varnel::test {

// Expected bytes, built straight from a layout table (i, t, b as in
// payload_writer.h).
struct Wire {
  std::string bytes;
  Wire& i(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(u >> (8 * k)));
    return *this;
  }
  Wire& t(const char* text) {
    bytes.append(text);
    bytes.push_back('\0');
    return *this;
  }
  Wire& b(int v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
};

// Big5 texts whose second bytes are 0x5C (a backslash in ASCII): 許 and 功.
inline constexpr const char* kBig5WithBackslash = "\xb3\x5c\xa5\x5c";

// What one read gave.
struct ReadOutcome {
  bool refused = false;   // the reader raised ProtocolError
  bool more = true;       // the reader's answer: false when it met the end marker
  std::string rewritten;  // the value after the read, through the writer
};

struct LayoutCase {
  std::string name;
  std::string golden;        // the sample's bytes, from the layout table
  std::string marker;        // the end marker after a row; "" for records and counted rows
  bool keepsOnRefusal;       // a refused read leaves the value as it was
  std::string before;        // the value read into, through the writer, before any read
  std::function<std::string()> written;             // the sample through the writer
  std::function<ReadOutcome(PayloadReader&)> read;  // one read into a fresh copy of that value
};

// A layout with its writer and reader. `read` may answer bool (rows that end
// at a marker) or nothing (records, counted rows).
template <class T, class Write, class Read>
LayoutCase layoutCase(std::string name, const T& sample, std::string golden, std::string marker, bool keepsOnRefusal,
                      const T& other, Write write, Read read) {
  auto encode = [write](const T& value) {
    PayloadWriter out;
    write(value, out);
    return out.bytes();
  };
  LayoutCase c{std::move(name), std::move(golden), std::move(marker), keepsOnRefusal, encode(other), {}, {}};
  c.written = [encode, sample] { return encode(sample); };
  c.read = [encode, read, other](PayloadReader& in) {
    ReadOutcome outcome;
    T target = other;
    try {
      if constexpr (std::is_void_v<decltype(read(target, in))>) {
        read(target, in);
      } else {
        outcome.more = read(target, in);
      }
    } catch (const ProtocolError&) {
      outcome.refused = true;
    }
    outcome.rewritten = encode(target);
    return outcome;
  };
  return c;
}

// A record: writeRecord and readRecord, no marker, read over a record that
// holds other values.
template <class R>
LayoutCase recordCase(std::string name, const R& sample, std::string golden, const R& other = R{}) {
  return layoutCase(
      std::move(name), sample, std::move(golden), "", true, other,
      [](const R& r, PayloadWriter& out) { writeRecord(r, out); }, [](R& r, PayloadReader& in) { readRecord(r, in); });
}

// A row with the given writer and reader (writeRow and readRow unless said).
template <class Row, class Write, class Read>
LayoutCase rowCase(std::string name, const Row& sample, std::string golden, std::string marker, Write write,
                   Read read) {
  return layoutCase(std::move(name), sample, std::move(golden), std::move(marker), false, Row{}, write, read);
}

inline constexpr auto byWriteRow = [](const auto& r, PayloadWriter& out) { writeRow(r, out); };
inline constexpr auto byReadRow = [](auto& r, PayloadReader& in) { return readRow(r, in); };

template <class Row>
LayoutCase rowCase(std::string name, const Row& sample, std::string golden, std::string marker = "") {
  return rowCase(std::move(name), sample, std::move(golden), std::move(marker), byWriteRow, byReadRow);
}

inline void checkLayout(const LayoutCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(c.written(), c.golden);

  const std::string payload = c.golden + c.marker;
  PayloadReader in(payload.data(), payload.size());
  ReadOutcome whole = c.read(in);
  ASSERT_FALSE(whole.refused);
  EXPECT_TRUE(whole.more);
  EXPECT_EQ(whole.rewritten, c.golden);
  EXPECT_EQ(in.position(), c.golden.size());
  if (!c.marker.empty()) {
    ReadOutcome end = c.read(in);
    EXPECT_FALSE(end.refused);
    EXPECT_FALSE(end.more) << "the end marker read as a row";
    EXPECT_TRUE(in.atEnd());
  }

  // Each shorter payload in a buffer of its own exact size, so a read past it
  // is a sanitizer's error and not a quiet look at the next bytes.
  for (size_t cut = 0; cut < c.golden.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<char> part(c.golden.begin(), c.golden.begin() + static_cast<std::ptrdiff_t>(cut));
    PayloadReader shortened(part.data(), part.size());
    ReadOutcome cutShort = c.read(shortened);
    EXPECT_TRUE(cutShort.refused) << "a short payload was accepted";
    EXPECT_LE(shortened.position(), cut);
    if (c.keepsOnRefusal) {
      EXPECT_EQ(cutShort.rewritten, c.before) << "a refused read changed the record";
    }
  }
}

}  // namespace varnel::test
