/*
 * Exercises TZlib's Compress and Decompress over TMemoryStream objects. Data from sample is
 * compressed, checked with plain zlib's uncompress, then decompressed and compared with the
 * original. Recorder hooks OnProgress and OnMessage so each test can check the last percentage and
 * the last text and code a run reported. Further cases cover empty input, bytes that are not zlib
 * or are cut in half, and a run stopped by calling SetAbort from the progress callback.
 */
#include "channel/tzlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using varnel::TMemoryStream;

namespace {

std::vector<char> inflateWithZlib(const std::vector<char>& compressed, size_t expected) {
  // One byte of spare room: output one byte longer than expected still fits, and the size
  // comparison at the caller then shows the mismatch.
  std::vector<char> out(expected + 1);
  uLongf outLen = out.size();
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                      reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
  EXPECT_EQ(rc, Z_OK);
  out.resize(outLen);
  return out;
}

// attach overwrites any callbacks already set on z, and the lambdas capture this, so the Recorder
// must outlive every run it is attached to.
struct Recorder {
  std::vector<unsigned> percents;
  std::vector<std::pair<std::string, int>> messages;
  void attach(TZlib& z) {
    z.OnProgress = [this](TZlib*, unsigned p) { percents.push_back(p); };
    z.OnMessage = [this](TZlib*, const std::string& t, int c) { messages.emplace_back(t, c); };
  }
};

std::vector<char> sample(const std::string& kind, size_t n) {
  std::vector<char> v(n);
  // A fixed seed gives the same random bytes on every run, so failures repeat.
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) {
    if (kind == "zeros") v[i] = 0;
    else if (kind == "random") v[i] = static_cast<char>(rng());
    else v[i] = "商品庫存 stock "[i % 20];
  }
  return v;
}

// Sizes 4096 and 4097 sit on and just past a 4096-byte boundary; the 10 MiB of zeros covers the
// case the comment below describes.
TEST(TZlib, RoundTripsAndInteroperatesWithPlainZlib) {
  // Zeros expand hugely per input step, so the last step leaves output
  // pending for the finishing calls; random data barely compresses.
  const struct { const char* kind; size_t size; } cases[] = {
      {"text", 1}, {"text", 4096}, {"text", 4097}, {"random", 100000}, {"zeros", 10 * 1024 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
    std::vector<char> original = sample(c.kind, c.size);
    TMemoryStream in(original), packed, unpacked;
    TZlib z;
    Recorder r;
    r.attach(z);
    ASSERT_EQ(z.Compress(&in, &packed, 6), 0);
    // Compress leaves packed rewound, so Decompress below reads it from the start with no seek.
    EXPECT_EQ(packed.Position(), 0u);
    EXPECT_EQ(r.messages.back(), std::make_pair(std::string("Success"), 0));
    EXPECT_EQ(r.percents.back(), 100u);
    EXPECT_EQ(inflateWithZlib(packed.bytes(), c.size), original);

    ASSERT_EQ(z.Decompress(&packed, &unpacked), 0);
    EXPECT_EQ(unpacked.bytes(), original);
  }
}

TEST(TZlib, EmptyInputGivesAValidStream) {
  TMemoryStream in, packed, unpacked;
  TZlib z;
  Recorder r;
  r.attach(z);
  ASSERT_EQ(z.Compress(&in, &packed, 6), 0);
  EXPECT_GT(packed.Size(), 0u);
  EXPECT_LT(packed.Size(), 16u);
  ASSERT_FALSE(r.percents.empty());
  EXPECT_EQ(r.percents.back(), 100u);
  ASSERT_EQ(z.Decompress(&packed, &unpacked), 0);
  EXPECT_EQ(unpacked.Size(), 0u);
}

TEST(TZlib, BadOrCutStreamsReportZlibError) {
  std::vector<char> original = sample("random", 50000);
  TMemoryStream in(original), packed;
  TZlib z;
  ASSERT_EQ(z.Compress(&in, &packed, 6), 0);
  std::vector<char> cut(packed.bytes().begin(), packed.bytes().begin() + packed.Size() / 2);

  // Eight bytes that are no zlib header, then the first half of a real stream.
  const std::vector<char> inputs[] = {std::vector<char>{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}, cut};
  for (const auto& bytes : inputs) {
    TMemoryStream bad(bytes), out;
    // A fresh Recorder per input replaces the previous one's callbacks on the same z.
    Recorder r;
    r.attach(z);
    int rc = z.Decompress(&bad, &out);
    EXPECT_LT(rc, 0);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages.back(), std::make_pair(std::string("Zlib Error"), rc));
  }
}

TEST(TZlib, AbortFromProgressStopsTheRun) {
  std::vector<char> original = sample("random", 100000);
  TMemoryStream in(original), packed;
  TZlib z;
  Recorder r;
  r.attach(z);
  z.OnProgress = [&](TZlib* sender, unsigned) { sender->SetAbort(true); };
  EXPECT_EQ(z.Compress(&in, &packed, 6), TZlib::kAborted);
  EXPECT_EQ(r.messages.back(), std::make_pair(std::string("User Abort"), TZlib::kAborted));
  // The next run clears the flag.
  z.OnProgress = nullptr;
  TMemoryStream again;
  EXPECT_EQ(z.Compress(&in, &again, 6), 0);
}

}  // namespace
