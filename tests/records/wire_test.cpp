// The wire layouts: each writer produces exactly its row of the layout table,
// each reader takes it back, short or hostile payloads are refused without
// reading outside them, and fields off the wire are left alone.

#include "records/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "channel/connection.h"
#include "engine286/exception.h"
#include "support/temp_dir.h"

namespace {

// Expected bytes, built straight from the layout table.
struct Wire {
  std::string bytes;
  // Appends v as four bytes, lowest first. It goes through an unsigned copy so negative values
  // shift without sign trouble: 7 gives 07 00 00 00 and -1 gives FF FF FF FF.
  Wire& i(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(u >> (8 * k)));
    return *this;
  }
  // A text goes on the wire as its bytes and one NUL, so "" takes a single zero byte.
  Wire& t(const char* text) {
    bytes.append(text);
    bytes.push_back('\0');
    return *this;
  }
  // One byte, taken modulo 256: -128 and 0x80 give the same byte.
  Wire& b(int v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
};

// Puts bytes into the connection's receive buffer as a received payload.
void deliver(WWWconnection& c, const std::string& bytes) {
  // Both counters are zeroed before space is reserved and again after the copy. recvLength is set
  // to exactly bytes.size(), and nothing is copied for an empty payload.
  c.recvPos = 0;
  c.recvLength = 0;
  char* buf = c.reserveReceive(bytes.size());
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  c.recvLength = bytes.size();
  c.recvPos = 0;
}

// Takes what the writers appended and empties the send side. This lets one connection be written,
// delivered and written again, as the stored-record test does.
std::string sent(WWWconnection& c) {
  std::string bytes(c.sendBuf.get(), c.sendUsed);
  c.sendUsed = 0;
  return bytes;
}

// A fresh connection each time, so the result holds one record's bytes only.
template <class R>
std::string encode(const R& r) {
  WWWconnection c;
  writeRecord(r, c);
  return sent(c);
}

// Big5 texts whose second bytes are 0x5C (a backslash in ASCII): 許 and 功.
constexpr const char* kBig5WithBackslash = "\xb3\x5c\xa5\x5c";

// The writer gives the golden bytes; the reader, over a record holding other
// values, gives them back; every shorter payload is refused and changes
// nothing.
template <class R>
void checkLayout(const R& sample, const std::string& golden, const R& other) {
  EXPECT_EQ(encode(sample), golden);
  WWWconnection c;
  deliver(c, golden);
  // Reading into a copy of a record that holds other values, then encoding it, shows that every
  // wire field was overwritten; a field the reader skipped would still encode as other's value.
  R back = other;
  readRecord(back, c);
  // The reader consumes the payload exactly: no byte left over and none read beyond it.
  EXPECT_EQ(c.recvPos, golden.size());
  EXPECT_EQ(encode(back), golden);

  const std::string before = encode(other);
  // Every proper prefix, from the empty payload up to one byte short, must be refused with a
  // dbException of error code 0.
  for (size_t cut = 0; cut < golden.size(); ++cut) {
    SCOPED_TRACE(cut);
    WWWconnection shortened;
    deliver(shortened, golden.substr(0, cut));
    R target = other;
    try {
      readRecord(target, shortened);
      ADD_FAILURE() << "a short payload was accepted";
    } catch (const dbException& e) {
      EXPECT_EQ(e.getErrCode(), 0);
    }
    // A refused read never advances past the shortened payload's end.
    EXPECT_LE(shortened.recvPos, cut);
    // The target encodes as before, so a refused read leaves every wire field as it was.
    EXPECT_EQ(encode(target), before);
  }
}

// Extreme values: the lowest int32, version -128, an empty remark, and a Big5 name whose trail
// bytes read as backslashes.
Employee sampleEmployee() {
  Employee e;
  e.id = "E01";
  e.name = kBig5WithBackslash;
  e.password = "PW";
  e.remark = "";
  e.email = "a@b";
  e.telephone = "02-1234";
  e.branch = dbReference<Branch>(7);
  e.permission = -1;
  e.insertPermission = 3;
  e.updatePermission = 5;
  // Written this way because 2147483648 alone does not fit an int, and the minus would then apply
  // to a wider type.
  e.deletePermission = -2147483647 - 1;
  e.hdsn = 123456789;
  e.version = -128;
  return e;
}

// Six texts, then the branch oid, the four permissions, hdsn and the version byte. oid and
// messageDate do not travel.
TEST(RecordWire, EmployeeLayout) {
  Employee other;
  other.id = "old";
  other.version = 9;
  checkLayout(sampleEmployee(),
              Wire()
                  .t("E01").t(kBig5WithBackslash).t("PW").t("").t("a@b").t("02-1234")
                  .i(7).i(-1).i(3).i(5).i(-2147483647 - 1).i(123456789).b(-128)
                  .bytes,
              other);
}

// Three ints come first (category, employee, the lastUpdate stamp), then five texts, quantity and
// the version byte.
TEST(RecordWire, ProductLayout) {
  Product p;
  p.category = dbReference<ProductCategory>(11);
  p.employee = dbReference<Employee>(12);
  p.lastUpdate.stamp = 1700000000;
  p.barcode = "4710001";
  p.id = "P-1";
  p.name = kBig5WithBackslash;
  p.description1 = "d1";
  p.description2 = "";
  p.quantity = -40;
  p.version = 127;
  Product other;
  other.name = "x";
  checkLayout(p,
              Wire().i(11).i(12).i(1700000000).t("4710001").t("P-1").t(kBig5WithBackslash).t("d1").t("").i(-40).b(127)
                  .bytes,
              other);
}

// Three ints (12 bytes), five empty texts (5), quantity (4) and version (1) make 22. A default
// lastUpdate sends -1 as its stamp.
TEST(RecordWire, AnEmptyProductIsTwentyTwoBytes) {
  Product p;
  EXPECT_EQ(encode(p), Wire().i(0).i(0).i(-1).t("").t("").t("").t("").t("").i(0).b(0).bytes);
  EXPECT_EQ(encode(p).size(), 22u);
}

// The second payload proves the order by position: the first text lands in id and the second in
// name.
TEST(RecordWire, ProductCategorySendsTheCodeBeforeTheName) {
  ProductCategory pc;
  pc.name = "Drinks";
  pc.id = "C07";
  pc.oid = 77;
  pc.version = 3;
  checkLayout(pc, Wire().t("C07").t("Drinks").i(77).b(3).bytes, ProductCategory{});
  WWWconnection c;
  deliver(c, Wire().t("first").t("second").i(1).b(0).bytes);
  ProductCategory back;
  readRecord(back, c);
  EXPECT_STREQ(back.id, "first");
  EXPECT_STREQ(back.name, "second");
}

// Unlike Employee, Branch sends its oid, between shiftId and the version byte.
TEST(RecordWire, BranchLayoutKeepsCountersAndOid) {
  Branch br;
  br.id = "B1";
  br.name = "Taipei";
  br.po = "A";
  br.so = "S";
  br.shift = kBig5WithBackslash;
  br.poId = 12;
  br.soId = 0;
  br.shiftId = -3;
  br.oid = 4096;
  br.version = -1;
  checkLayout(br, Wire().t("B1").t("Taipei").t("A").t("S").t(kBig5WithBackslash).i(12).i(0).i(-3).i(4096).b(-1).bytes,
              Branch{});
}

TEST(RecordWire, BranchInfoLayout) {
  BranchInfo bi;
  bi.branch = dbReference<Branch>(5);
  bi.bound = 10;
  bi.quantity = -7;
  checkLayout(bi, Wire().i(5).i(10).i(-7).bytes, BranchInfo{});
}

// Each document sends its fields in its own order. Shift sends no text, and Stock's cancel byte is
// 0 because the sample leaves it false.
TEST(RecordWire, DocumentLayouts) {
  PO po;
  po.remark = kBig5WithBackslash;
  po.id = 31;
  po.transDate.stamp = 1000;
  po.payDate.stamp = 0;
  po.employee = dbReference<Employee>(2);
  po.branch = dbReference<Branch>(3);
  po.cancel = true;
  checkLayout(po, Wire().t(kBig5WithBackslash).i(31).i(1000).i(0).i(2).i(3).b(1).bytes, PO{});

  SO so;
  so.remark = "r";
  so.id = 32;
  so.transDate.stamp = 2000;
  so.employee = dbReference<Employee>(4);
  so.branch = dbReference<Branch>(5);
  checkLayout(so, Wire().t("r").i(32).i(2000).i(4).i(5).b(0).bytes, SO{});

  Shift sh;
  sh.id = 33;
  sh.transDate.stamp = -1;
  sh.employee = dbReference<Employee>(6);
  sh.from = dbReference<Branch>(7);
  sh.to = dbReference<Branch>(8);
  sh.cancel = true;
  checkLayout(sh, Wire().i(33).i(-1).i(6).i(7).i(8).b(1).bytes, Shift{});

  Stock st;
  st.transDate.stamp = 3000;
  st.employee = dbReference<Employee>(9);
  st.branch = dbReference<Branch>(10);
  st.product = dbReference<Product>(11);
  st.quantity = -5;
  checkLayout(st, Wire().i(3000).i(9).i(10).i(11).i(-5).b(0).bytes, Stock{});

  EmpMsg m;
  m.message = kBig5WithBackslash;
  m.transDate.stamp = 4000;
  m.from = dbReference<Employee>(12);
  // A reference with oid 0 goes out as 0 like any other.
  m.to = dbReference<Employee>(0);
  m.version = 2;
  checkLayout(m, Wire().t(kBig5WithBackslash).i(4000).i(12).i(0).b(2).bytes, EmpMsg{});
}

// Any non-zero cancel byte reads as true, and encoding back writes 1, not 0x40.
TEST(RecordWire, AnyNonZeroCancelByteReadsAsVoided) {
  WWWconnection c;
  deliver(c, Wire().i(1).i(2).i(3).i(4).i(5).b(0x40).bytes);
  Shift sh;
  readRecord(sh, c);
  EXPECT_TRUE(sh.cancel);
  EXPECT_EQ(encode(sh).back(), 1);
}

// Two lines back to back show that each read takes exactly eight bytes, product oid then quantity,
// so the second line starts where the first ended. Every short prefix leaves a default line.
template <class Line>
void checkItemLine() {
  const std::string golden = Wire().i(21).i(-6).bytes;
  WWWconnection c;
  deliver(c, golden + Wire().i(22).i(7).bytes);
  Line first, second;
  readRecord(first, c);
  readRecord(second, c);
  EXPECT_EQ(first.product.getOid(), 21u);
  EXPECT_EQ(first.quantity, -6);
  EXPECT_EQ(second.product.getOid(), 22u);
  EXPECT_EQ(second.quantity, 7);
  for (size_t cut = 0; cut < golden.size(); ++cut) {
    WWWconnection shortened;
    deliver(shortened, golden.substr(0, cut));
    Line line;
    EXPECT_THROW(readRecord(line, shortened), dbException);
    EXPECT_EQ(line.quantity, 0);
    EXPECT_TRUE(line.product.isNull());
  }
}

TEST(RecordWire, ItemLinesReadProductThenQuantity) {
  checkItemLine<PItem>();
  checkItemLine<SItem>();
  checkItemLine<ShItem>();
}

// Fields that never travel keep their stored values: Employee's oid and messageDate, and Product's
// oid and branchInfos array.
TEST(RecordWire, ReadingOverAStoredRecordKeepsTheFieldsOffTheWire) {
  Employee stored = sampleEmployee();
  stored.oid = 42;
  stored.messageDate.stamp = 5555;
  Employee changed = sampleEmployee();
  changed.name = "new name";
  changed.oid = 1;
  WWWconnection c;
  writeRecord(changed, c);
  // sent empties the send side and deliver resets the receive side, so the same connection serves
  // each round.
  deliver(c, sent(c));
  readRecord(stored, c);
  EXPECT_STREQ(stored.name, "new name");
  EXPECT_EQ(stored.oid, 42);
  EXPECT_EQ(stored.messageDate.stamp, 5555);

  oid_t lines[] = {100, 101};
  Product product;
  // An array of two BranchInfo references, with oids 100 and 101.
  product.branchInfos = dbArray<dbReference<BranchInfo>>(reinterpret_cast<dbReference<BranchInfo>*>(lines), 2);
  product.oid = 43;
  Product sentProduct;
  sentProduct.id = "P9";
  writeRecord(sentProduct, c);
  deliver(c, sent(c));
  readRecord(product, c);
  EXPECT_STREQ(product.id, "P9");
  EXPECT_EQ(product.oid, 43);
  ASSERT_EQ(product.branchInfos.length(), 2);
  EXPECT_EQ(product.branchInfos[1].getOid(), 101u);
}

// A text whose NUL never comes, at the very end of the payload, is refused
// rather than read on into whatever follows in the buffer.
TEST(RecordWire, ATextWithoutItsNulIsRefused) {
  WWWconnection c;
  // The buffer holds 64 'x' bytes and a NUL, but the payload is cut to 10 bytes, so the NUL lies
  // outside it.
  deliver(c, std::string(64, 'x') + std::string(1, '\0'));
  c.recvLength = 10;  // the payload ends inside the text; the buffer goes on
  ProductCategory pc;
  EXPECT_THROW(readRecord(pc, c), dbException);
  // id keeps its default empty text after the refusal.
  EXPECT_STREQ(pc.id, "");
}

// readCount accepts a count only when count times entrySize bytes remain after it: 2 entries of 8
// need 16, so 15 is refused, and 4 entries of 12 need 48 against 36. Negative counts are refused,
// as are counts whose byte total overruns what is left.
TEST(RecordWire, CountsAreBoundedByThePayloadLeft) {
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
    WWWconnection c;
    deliver(c, Wire().i(k.count).bytes + std::string(k.bytesAfter, '\1'));
    if (k.accepted) {
      EXPECT_EQ(readCount(c, k.entrySize), k.count);
    } else {
      EXPECT_THROW(readCount(c, k.entrySize), dbException);
    }
  }
  // An empty payload lacks even the four bytes of the count.
  WWWconnection empty;
  deliver(empty, "");
  EXPECT_THROW(readCount(empty, 8), dbException);
}

}  // namespace
