// The reports over all branches end to end: the cross tables, the goods-out
// documents behind one cell, and the compressed total stock.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "channel/tzlib.h"
#include "platform/stream.h"
#include "report_test_scenario.h"

namespace varnel::test {
namespace {

std::string oidText(int32_t oid) { return std::to_string(oid); }

class SummaryReports : public ReportScenario {
 protected:
  Wire header() {
    return Wire().t("ID").u("貨品名稱").t("North").t("South").u("總數").u("存量").u("多出").u("缺少");
  }
};

TEST_F(SummaryReports, CrossTableOfGoodsInPerProductAndBranch) {
  int32_t cat = addCategory("Tools", "C1");
  int32_t apple = addProduct("P1", cat, 4, {{a, 4, 5}, {b, 0, 5}}, "", "Apple");
  int32_t bolt = addProduct("P2", cat, 0, {{a, 0, 1000}, {b, 0, 0}}, "", "Bolt");
  int32_t cork = addProduct("P3", cat, 10, {{a, 10, 0}, {b, 0, 0}}, "", "Cork");
  int32_t dune = addProduct("P4", cat, 0, {{a, 0, 0}, {b, 0, 0}}, "", "Dune");
  const int32_t from = day(10), to = day(12);
  goodsIn(a, {{apple, 3}}, day(11));
  goodsIn(b, {{apple, 2}}, from);
  goodsIn(a, {{bolt, 1000}}, to);
  goodsIn(a, {{cork, 4}, {cork, -4}}, day(11));  // nothing in total: not listed
  goodsIn(b, {{dune, 9}}, day(11), /*voided=*/true);
  goodsIn(a, {{dune, 1}}, to + 1);

  // Apple: lines 7 (bound 5) and 2 (bound 5); Bolt: 1000 at its bound of 1000.
  Wire expected = header();
  expected.t(oidText(apple)).t("Apple").t("3").t("2").t("5").t("9").t("2").t("3");
  expected.t(oidText(bolt)).t("Bolt").t("1,000").t("0").t("1,000").t("1,000").t("0").t("0");
  expected.t("ID").t(big5("總數 (") + "2):").t("1,003").t("2").t("1,005").t("1,009").t("2").t("3");
  expected.t("");
  EXPECT_EQ(report("PO_Q", {from, to}), Wire().i(3).bytes + expected.bytes);

  // No goods out at all, and goods in outside the period only.
  Wire empty = header();
  empty.t("ID").t(big5("總數 (") + "0):").t("0").t("0").t("0").t("0").t("0").t("0").t("");
  EXPECT_EQ(report("SO_Q", {from, to}), Wire().i(3).bytes + empty.bytes);
  EXPECT_EQ(report("PO_Q", {day(1), from - 1}), Wire().i(3).bytes + empty.bytes);
}

TEST_F(SummaryReports, CrossTableOfGoodsOut) {
  int32_t cat = addCategory("Tools", "C1");
  int32_t apple = addProduct("P1", cat, 20, {{a, 10, 5}, {b, 10, 5}}, "", "Apple");
  goodsOut(a, {{apple, 1}}, day(11));
  goodsOut(b, {{apple, 2}}, day(11));
  goodsOut(b, {{apple, 4}}, day(11), /*voided=*/true);  // taken from the line, not counted

  // Lines now: 9 (bound 5) and 4 (bound 5).
  Wire expected = header();
  expected.t(oidText(apple)).t("Apple").t("1").t("2").t("3").t("13").t("4").t("1");
  expected.t("ID").t(big5("總數 (") + "1):").t("1").t("2").t("3").t("13").t("4").t("1").t("");
  EXPECT_EQ(report("SO_Q", {day(10), day(12)}), Wire().i(3).bytes + expected.bytes);
}

// Sums of many large lines are shown whole, never wrapped at 32 bits.
TEST_F(SummaryReports, SumsBeyondTheInt32RangeAreShownWhole) {
  int32_t cat = addCategory("Tools", "C1");
  const int32_t big = 2000000000;
  int32_t bulk = addProduct("P1", cat, -big, {{a, -big, 0}, {b, 0, 0}}, "", "Bulk");
  goodsIn(a, {{bulk, big}}, day(11));
  goodsIn(a, {{bulk, big}}, day(11));

  EXPECT_EQ(report("B_PO", {a, day(10), day(12)}),
            Wire().t(oidText(bulk)).t("").t("P1").t("Bulk").t("4,000,000,000").t("").bytes);
  Wire expected = header();
  expected.t(oidText(bulk)).t("Bulk").t("4,000,000,000").t("0").t("4,000,000,000").t("2,000,000,000")
      .t("2,000,000,000").t("0");
  expected.t("ID").t(big5("總數 (") + "1):").t("4,000,000,000").t("0").t("4,000,000,000").t("2,000,000,000")
      .t("2,000,000,000").t("0").t("");
  EXPECT_EQ(report("PO_Q", {day(10), day(12)}), Wire().i(3).bytes + expected.bytes);
}

TEST_F(SummaryReports, GoodsOutDocumentsBehindOneCell) {
  int32_t cat = addCategory("Tools", "C1");
  int32_t apple = addProduct("P1", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "", "Apple");
  int32_t bolt = addProduct("P2", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "", "Bolt");
  const int32_t from = day(10), to = day(12);
  goodsOut(a, {{apple, 2}, {bolt, 1}, {apple, 3}}, to);  // NS1: one row of 5
  goodsOut(a, {{apple, 4}}, from);                       // NS2: the oldest
  // NS3: nothing in total, as a document stored before goods out took at
  // least one unit a line may be.
  int32_t ns3 = goodsOut(a, {{apple, 3}, {apple, 3}}, day(11));
  seed([&] {
    tarvoCursor<SO> docs(dbCursorForUpdate);
    tarvoCursor<SItem> items(dbCursorForUpdate);
    items.at(docs.at(dbReference<SO>(oid_t(ns3)))->items[1])->quantity = -3;
    items.update();
  });
  goodsOut(a, {{apple, 1}}, day(11), /*voided=*/true);   // NS4
  goodsOut(b, {{apple, 7}}, day(11));                    // another branch
  goodsOut(a, {{apple, 1}}, to + 1);                     // NS5: after the period

  EXPECT_EQ(report("SO_PRODUCT", {from, to}, {"North", oidText(apple)}), Wire()
                                                                            .i(from).t("NS2").t(adminName).t("4")
                                                                            .i(to).t("NS1").t(adminName).t("5")
                                                                            .i(0).t("2").t("9")
                                                                            .bytes);
  EXPECT_EQ(report("SO_PRODUCT", {day(1), day(2)}, {"North", oidText(apple)}), Wire().i(0).t("0").t("0").bytes);

  // Neither a column title nor a crafted name or id text selects anything.
  const std::vector<std::vector<std::string>> nothing = {
      {big5("總數"), oidText(apple)},
      {"North' or name='South", oidText(apple)},
      {"North", "0 or true"},
      {"North", oidText(apple) + " or true"},
      {"North", ""},
      {"North", "99999"},
      {"North", oidText(a)},
  };
  for (const auto& texts : nothing) {
    EXPECT_EQ(report("SO_PRODUCT", {from, to}, texts), Wire().i(0).bytes) << texts[0] << " / " << texts[1];
  }
}

TEST_F(SummaryReports, AllStockTravelsCompressed) {
  int32_t zeta = addCategory("Zeta", "C1");  // stored first: ordered first
  int32_t alpha = addCategory("Alpha", "C2");
  addProduct("P1", zeta, 1500, {{a, 1500, 0}}, "", "Fig");
  addProduct("P2", zeta, 3, {{a, 3, 0}}, "", "Apple");
  addProduct("P3", alpha, 0, {{a, 0, 0}}, "", "Nut");
  addProduct("P4", alpha, -2, {{a, -2, 0}}, "", "Minus");
  addProduct("P5", alpha, 4, {{a, 4, 0}}, "", "Pear");

  std::string packed = report("STOCK", {});
  ASSERT_GT(packed.size(), 2u);
  EXPECT_EQ(uint8_t(packed[0]), 0x78);  // a zlib stream
  TMemoryStream in(std::vector<char>(packed.begin(), packed.end()));
  TMemoryStream out;
  TZlib zlib;
  ASSERT_EQ(zlib.Decompress(&in, &out), 0);
  std::string plain(out.bytes().begin(), out.bytes().end());
  EXPECT_EQ(plain, Wire()
                       .t("Zeta").t("Apple").i(3)
                       .t("Zeta").t("Fig").i(1500)
                       .t("Alpha").t("Pear").i(4)
                       .t("")
                       .bytes);
}

// A peer built to the layout stops at a row whose first text is empty: a
// product without a category sends a blank there instead.
TEST_F(SummaryReports, AllStockRowsNeverLeadWithAnEmptyText) {
  int32_t fruit = addCategory("Fruit", "C1");
  addProduct("P1", 0, 2, {{a, 2, 0}}, "", "Awl");
  addProduct("P2", fruit, 3, {{a, 3, 0}}, "", "Fig");
  std::string packed = report("STOCK", {});
  TMemoryStream in(std::vector<char>(packed.begin(), packed.end()));
  TMemoryStream out;
  TZlib zlib;
  ASSERT_EQ(zlib.Decompress(&in, &out), 0);
  std::string plain(out.bytes().begin(), out.bytes().end());
  EXPECT_NE(plain.find(Wire().t(" ").t("Awl").i(2).bytes), std::string::npos);
  EXPECT_NE(plain.find(Wire().t("Fruit").t("Fig").i(3).bytes), std::string::npos);
  EXPECT_EQ(plain.size(), Wire().t(" ").t("Awl").i(2).t("Fruit").t("Fig").i(3).t("").bytes.size());
}

TEST_F(SummaryReports, AllStockOfNothingIsOneCompressedNul) {
  std::string packed = report("STOCK", {});
  TMemoryStream in(std::vector<char>(packed.begin(), packed.end()));
  TMemoryStream out;
  TZlib zlib;
  ASSERT_EQ(zlib.Decompress(&in, &out), 0);
  EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), std::string(1, '\0'));
  // The session goes on after the compressed reply.
  EXPECT_EQ(report("B_STOCK", {a}), Wire().t("").bytes);
}

}  // namespace
}  // namespace varnel::test
