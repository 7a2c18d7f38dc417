// The record layouts: each writer produces exactly its row of the layout table,
// each reader takes it back, short or hostile payloads are refused without
// reading outside them or touching the record, and fields off the wire are
// left alone.

#include "protocol/record_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_check.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel;
using varnel::test::checkLayout;
using varnel::test::kBig5WithBackslash;
using varnel::test::LayoutCase;
using varnel::test::recordCase;
using varnel::test::Wire;

// Returns the bytes that a record's writer gives, for comparing with Wire tables and wire-size
// constants.
template <class R>
std::string encode(const R& r) {
  PayloadWriter out;
  writeRecord(r, out);
  return out.bytes();
}

// Every field differs, and several sit at edge values: the least int, -1, and -128. A swapped,
// dropped or truncated field therefore shows in the bytes.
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
  e.deletePermission = -2147483647 - 1;
  e.hdsn = 123456789;
  // The version goes on the wire as a single byte, so -128 is the lowest value it can carry.
  e.version = -128;
  return e;
}

// Builds any of the three item lines. They share the fields product and quantity, which the
// layouts send in that order.
template <class Line>
Line itemLine(int32_t product, int32_t quantity) {
  Line line;
  line.product = dbReference<Product>(static_cast<oid_t>(product));
  line.quantity = quantity;
  return line;
}

// Every record class, the item lines and the two composite layouts of the get
// replies, each with a sample whose fields all differ.
std::vector<LayoutCase> recordCases() {
  std::vector<LayoutCase> cases;

  // The read target holds other values. A refused read must leave it untouched, and a full read
  // must overwrite every wire field.
  Employee employeeOther;
  employeeOther.id = "old";
  employeeOther.version = 9;
  // An employee's six texts go before its branch reference, the four permissions and hdsn, with
  // the version last as one byte.
  cases.push_back(recordCase("Employee", sampleEmployee(),
                             Wire()
                                 .t("E01").t(kBig5WithBackslash).t("PW").t("").t("a@b").t("02-1234")
                                 .i(7).i(-1).i(3).i(5).i(-2147483647 - 1).i(123456789).b(-128)
                                 .bytes,
                             employeeOther));

  // A product sends its two references and its last update as ints first, then five texts, the
  // quantity, and a one-byte version.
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
  Product productOther;
  productOther.name = "x";
  cases.push_back(recordCase(
      "Product", p,
      Wire().i(11).i(12).i(1700000000).t("4710001").t("P-1").t(kBig5WithBackslash).t("d1").t("").i(-40).b(127).bytes,
      productOther));

  // The code goes on the wire before the name, although the name is set first here.
  ProductCategory pc;
  pc.name = "Drinks";
  pc.id = "C07";
  pc.oid = 77;
  pc.version = 3;
  cases.push_back(recordCase("ProductCategory", pc, Wire().t("C07").t("Drinks").i(77).b(3).bytes));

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
  cases.push_back(recordCase(
      "Branch", br, Wire().t("B1").t("Taipei").t("A").t("S").t(kBig5WithBackslash).i(12).i(0).i(-3).i(4096).b(-1).bytes));

  // bi is reused inside the NamedStockLine sample, whose bytes are a branch name followed by these
  // same three ints.
  BranchInfo bi;
  bi.branch = dbReference<Branch>(5);
  bi.bound = 10;
  bi.quantity = -7;
  cases.push_back(recordCase("BranchInfo", bi, Wire().i(5).i(10).i(-7).bytes));

  PO po;
  po.remark = kBig5WithBackslash;
  po.id = 31;
  po.transDate.stamp = 1000;
  // A pay date of zero still takes its four bytes, so the fields after it stay aligned.
  po.payDate.stamp = 0;
  po.employee = dbReference<Employee>(2);
  po.branch = dbReference<Branch>(3);
  // cancel goes as one byte, 1 when true. The SO sample leaves it false and expects 0.
  po.cancel = true;
  cases.push_back(recordCase("PO", po, Wire().t(kBig5WithBackslash).i(31).i(1000).i(0).i(2).i(3).b(1).bytes));

  SO so;
  so.remark = "r";
  so.id = 32;
  so.transDate.stamp = 2000;
  so.employee = dbReference<Employee>(4);
  so.branch = dbReference<Branch>(5);
  cases.push_back(recordCase("SO", so, Wire().t("r").i(32).i(2000).i(4).i(5).b(0).bytes));

  Shift sh;
  sh.id = 33;
  // A negative stamp is sent as is, here as four 0xff bytes.
  sh.transDate.stamp = -1;
  sh.employee = dbReference<Employee>(6);
  sh.from = dbReference<Branch>(7);
  sh.to = dbReference<Branch>(8);
  sh.cancel = true;
  cases.push_back(recordCase("Shift", sh, Wire().i(33).i(-1).i(6).i(7).i(8).b(1).bytes));

  Stock st;
  st.transDate.stamp = 3000;
  st.employee = dbReference<Employee>(9);
  st.branch = dbReference<Branch>(10);
  st.product = dbReference<Product>(11);
  st.quantity = -5;
  cases.push_back(recordCase("Stock", st, Wire().i(3000).i(9).i(10).i(11).i(-5).b(0).bytes));

  EmpMsg m;
  m.message = kBig5WithBackslash;
  m.transDate.stamp = 4000;
  m.from = dbReference<Employee>(12);
  // A null reference, oid 0, still takes its four bytes.
  m.to = dbReference<Employee>(0);
  m.version = 2;
  cases.push_back(recordCase("EmpMsg", m, Wire().t(kBig5WithBackslash).i(4000).i(12).i(0).b(2).bytes));

  // Item lines: the product before the quantity.
  cases.push_back(recordCase("PItem", itemLine<PItem>(21, -6), Wire().i(21).i(-6).bytes, itemLine<PItem>(1, 1)));
  cases.push_back(recordCase("SItem", itemLine<SItem>(22, 7), Wire().i(22).i(7).bytes, itemLine<SItem>(1, 1)));
  // The largest int32 quantity shows that no byte of the value is lost on the way.
  cases.push_back(recordCase("ShItem", itemLine<ShItem>(23, 2147483647), Wire().i(23).i(2147483647).bytes,
                             itemLine<ShItem>(1, 1)));

  // Aggregate order gives the id, the name, then the two ints, which matches the wire order.
  cases.push_back(recordCase("ProductStock", ProductStock{"P-2", kBig5WithBackslash, -9, 4242},
                             Wire().t("P-2").t(kBig5WithBackslash).i(-9).i(4242).bytes));

  NamedStockLine named;
  named.branchName = kBig5WithBackslash;
  named.line = bi;
  NamedStockLine namedOther;
  namedOther.branchName = "old";
  namedOther.line.quantity = 1;
  cases.push_back(recordCase("NamedStockLine", named, Wire().t(kBig5WithBackslash).i(5).i(10).i(-7).bytes, namedOther));
  return cases;
}

TEST(RecordLayouts, EveryRecordReadsBackWhatItsWriterWrote) {
  for (const LayoutCase& c : recordCases()) checkLayout(c);
}

// These are the least sizes that readers pass to getCount. An all-empty record is the shortest
// one, and BranchInfo and the item lines have no texts, so their size is fixed.
TEST(RecordLayouts, TheLeastBytesOfEachCountedLayout) {
  EXPECT_EQ(encode(BranchInfo()).size(), kBranchInfoWireSize);
  EXPECT_EQ(encode(PItem()).size(), kItemLineWireSize);
  EXPECT_EQ(encode(NamedStockLine()).size(), kNamedStockLineWireSize);
}

// The bytes are the two null references, a last update of -1, five empty texts of one NUL each, a
// zero quantity and a one-byte version. That gives 4+4+4+5+4+1 = 22.
TEST(RecordLayouts, AnEmptyProductIsTwentyTwoBytes) {
  Product p;
  EXPECT_EQ(encode(p), Wire().i(0).i(0).i(-1).t("").t("").t("").t("").t("").i(0).b(0).bytes);
  EXPECT_EQ(encode(p).size(), 22u);
}

// Distinct texts show that readRecord takes the first text as id and the second as name, matching
// the writer's order.
TEST(RecordLayouts, ProductCategoryReadsTheCodeBeforeTheName) {
  const std::string bytes = Wire().t("first").t("second").i(1).b(0).bytes;
  PayloadReader in(bytes.data(), bytes.size());
  ProductCategory back;
  readRecord(back, in);
  EXPECT_STREQ(back.id, "first");
  EXPECT_STREQ(back.name, "second");
}

// The reader takes any non-zero byte as true, and the writer sends true back as 1. So 0x40 comes
// out again as 1.
TEST(RecordLayouts, AnyNonZeroCancelByteReadsAsVoided) {
  const std::string bytes = Wire().i(1).i(2).i(3).i(4).i(5).b(0x40).bytes;
  PayloadReader in(bytes.data(), bytes.size());
  Shift sh;
  readRecord(sh, in);
  EXPECT_TRUE(sh.cancel);
  EXPECT_EQ(encode(sh).back(), 1);
}

// readRecord fills only the fields on the wire. The employee's oid and messageDate, and the
// product's oid and stock line array, keep what the stored record held.
TEST(RecordLayouts, ReadingOverAStoredRecordKeepsTheFieldsOffTheWire) {
  Employee stored = sampleEmployee();
  stored.oid = 42;
  stored.messageDate.stamp = 5555;
  Employee changed = sampleEmployee();
  changed.name = "new name";
  changed.oid = 1;
  const std::string employeeBytes = encode(changed);
  PayloadReader employeeIn(employeeBytes.data(), employeeBytes.size());
  readRecord(stored, employeeIn);
  EXPECT_STREQ(stored.name, "new name");
  EXPECT_EQ(stored.oid, 42);
  EXPECT_EQ(stored.messageDate.stamp, 5555);

  // The array is built over two raw oids. Its second entry must still read 101 after the product
  // is read over it.
  oid_t lines[] = {100, 101};
  Product product;
  product.branchInfos = dbArray<dbReference<BranchInfo>>(reinterpret_cast<dbReference<BranchInfo>*>(lines), 2);
  product.oid = 43;
  Product sentProduct;
  sentProduct.id = "P9";
  const std::string productBytes = encode(sentProduct);
  PayloadReader productIn(productBytes.data(), productBytes.size());
  readRecord(product, productIn);
  EXPECT_STREQ(product.id, "P9");
  EXPECT_EQ(product.oid, 43);
  ASSERT_EQ(product.branchInfos.length(), 2);
  EXPECT_EQ(product.branchInfos[1].getOid(), 101u);
}

// A text whose NUL never comes, at the very end of the payload, is refused
// rather than read on into whatever follows in the buffer.
TEST(RecordLayouts, ATextWithoutItsNulIsRefused) {
  // The buffer has a NUL at index 64, but the reader is bounded to 10 bytes. It must refuse there
  // rather than go on to find that NUL.
  const std::string buffer = std::string(64, 'x') + std::string(1, '\0');
  PayloadReader in(buffer.data(), 10);  // the payload ends inside the text; the buffer goes on
  ProductCategory pc;
  EXPECT_THROW(readRecord(pc, in), ProtocolError);
  // The refused read leaves id empty as it was and the position at the start.
  EXPECT_STREQ(pc.id, "");
  EXPECT_EQ(in.position(), 0u);
}

}  // namespace
