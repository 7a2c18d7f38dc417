// The reports about one branch end to end: documents entered through the
// insert request on known dates, reports read back byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <limits>
#include <string>
#include <vector>

#include "report_test_scenario.h"

namespace varnel::test {
namespace {

// Used as the upper end of a period, so a period that starts at a date and has no end takes in
// every later document.
constexpr int32_t kForever = std::numeric_limits<int32_t>::max();

// Product object ids come back in the reports as decimal text, so the expected rows build them the
// same way.
std::string oidText(int32_t oid) { return std::to_string(oid); }

class BranchReports : public ReportScenario {};

// Three products on hand at both branches, and documents set just inside, on and just outside the
// edges of the period, voided, at the other branch, or with lines that cancel out.
TEST_F(BranchReports, GoodsOutAndInPerProductWithinThePeriodOnly) {
  int32_t cat = addCategory("Tools", "C1");
  int32_t apple = addProduct("P1", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "111", "Apple");
  int32_t bolt = addProduct("P2", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "222", "Bolt");
  int32_t cork = addProduct("P3", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "333", "Cork");
  const int32_t from = day(10), to = day(12);
  goodsOut(a, {{bolt, 2}, {apple, 3}}, from);
  goodsOut(a, {{apple, 4}, {apple, 5}}, to);
  goodsOut(a, {{apple, 7}}, from - 1);
  goodsOut(a, {{apple, 8}}, to + 1);
  goodsOut(a, {{bolt, 9}}, day(11), /*voided=*/true);
  goodsOut(b, {{cork, 6}}, day(11));
  goodsIn(a, {{apple, 1234}}, day(11));
  goodsIn(a, {{bolt, 5}}, day(11), /*voided=*/true);
  goodsIn(a, {{cork, 1}, {cork, -1}}, day(11));  // adds up to nothing
  goodsIn(b, {{cork, 5}}, day(11));

  // Rows are oid, barcode, code, name and the summed quantity as text, in name order, ending with
  // an empty text. Apple's 3 + 4 + 5 = 12 comes from the documents on the first and last days of
  // the period; the 7 on day 9 and the 8 on day 13 fall outside it, and the voided 9 of Bolt is
  // ignored.
  EXPECT_EQ(report("B_SO", {a, from, to}), Wire()
                                               .t(oidText(apple)).t("111").t("P1").t("Apple").t("12")
                                               .t(oidText(bolt)).t("222").t("P2").t("Bolt").t("2")
                                               .t("").bytes);
  EXPECT_EQ(report("B_SO", {b, from, to}),
            Wire().t(oidText(cork)).t("333").t("P3").t("Cork").t("6").t("").bytes);
  // The goods-in of 1234 comes back as "1,234". Cork's +1 and −1 add up to 0, so it gets no row,
  // and its goods-in at b does not count for a.
  EXPECT_EQ(report("B_PO", {a, from, to}),
            Wire().t(oidText(apple)).t("111").t("P1").t("Apple").t("1,234").t("").bytes);
  EXPECT_EQ(report("B_SO", {a, to + 1, kForever}),
            Wire().t(oidText(apple)).t("111").t("P1").t("Apple").t("8").t("").bytes);
  // A period with no documents answers the end marker alone.
  EXPECT_EQ(report("B_SO", {a, day(1), day(2)}), Wire().t("").bytes);
}

// Each row is barcode, code, the figure as an int, then name. Zeta's products come before Alpha's,
// so rows follow the categories' stored order rather than their names, and then the product name.
TEST_F(BranchReports, StockOnHandAndShortageByCategoryThenName) {
  int32_t zeta = addCategory("Zeta", "C1");  // stored first: ordered first
  int32_t alpha = addCategory("Alpha", "C2");
  addProduct("P1", alpha, 5, {{a, 5, 5}, {b, 0, 0}}, "b1", "Pear");   // at its bound
  addProduct("P2", alpha, 0, {{a, 0, 0}}, "b2", "Nut");               // 0 and bound 0
  addProduct("P3", zeta, -8, {{a, 2, 5}, {b, -10, 0}}, "b3", "Fig");  // short, but lines add up below 0
  addProduct("P4", zeta, 7, {{a, 7, 5}}, "b4", "Kiwi");               // above its bound
  addProduct("P5", zeta, 3, {{a, -1, 3}, {b, 4, 0}}, "b5", "Lime");   // negative at the branch
  addProduct("P6", zeta, 9, {{b, 9, 20}}, "b6", "Date");              // no line for the branch

  // Only lines above 0 at the branch are listed. Nut (0), Lime (−1) and Date (no line at a) are
  // left out, whatever their bounds.
  EXPECT_EQ(report("B_STOCK", {a}), Wire()
                                        .t("b3").t("P3").i(2).t("Fig")
                                        .t("b4").t("P4").i(7).t("Kiwi")
                                        .t("b1").t("P1").i(5).t("Pear")
                                        .t("").bytes);
  // Products at or below their bound are listed, with bound minus quantity: Lime 3 − (−1) = 4, and
  // Nut and Pear give 0. Kiwi is above its bound. Fig is short by 3 but left out, since its lines
  // add up below 0.
  EXPECT_EQ(report("B_LACK", {a}), Wire()
                                       .t("b5").t("P5").i(4).t("Lime")
                                       .t("b2").t("P2").i(0).t("Nut")
                                       .t("b1").t("P1").i(0).t("Pear")
                                       .t("").bytes);
  // At b, Date's line gives 20 − 9 = 11. Fig's −10 at b is still left out, and Lime's 4 is above
  // its bound of 0.
  EXPECT_EQ(report("B_LACK", {b}), Wire().t("b6").t("P6").i(11).t("Date").t("b1").t("P1").i(0).t("Pear").t("").bytes);
}

// Rows are category name, product name, the date of the last counted document (0 if none), and the
// quantity at the branch. Each case below shows which documents count as a movement and which are
// left out.
TEST_F(BranchReports, ProductsWithoutMovementSinceTheCutOff) {
  int32_t cat = addCategory("Animals", "C1");
  int32_t ant = addProduct("P1", cat, 5, {{a, 5, 0}, {b, 0, 0}}, "", "Ant");
  addProduct("P2", cat, 5, {{a, 5, 0}}, "", "Bee");
  addProduct("P3", cat, 0, {{a, 5, 0}}, "", "Cat");  // no total stock
  int32_t dog = addProduct("P4", cat, 5, {{a, 5, 0}}, "", "Dog");
  int32_t eel = addProduct("P5", cat, 5, {{a, 5, 0}}, "", "Eel");
  addProduct("P6", cat, 5, {{a, 0, 0}, {b, 5, 0}}, "", "Fox");  // nothing at the branch
  int32_t gnu = addProduct("P7", cat, 10, {{a, 5, 0}, {b, 5, 0}}, "", "Gnu");
  int32_t hen = addProduct("P8", cat, 10, {{a, 5, 0}, {b, 5, 0}}, "", "Hen");
  const int32_t cutOff = day(20);
  goodsOut(a, {{ant, 1}}, day(25), /*voided=*/true);  // still a movement
  goodsIn(a, {{dog, 1}}, cutOff);                     // exactly at the cut-off
  goodsOut(a, {{eel, 1}}, day(15));
  correction(a, eel, 2, day(25));                     // a correction is no movement
  transfer(b, a, {{gnu, 1}}, day(30));
  goodsOut(b, {{hen, 1}}, day(25));                   // another branch

  const std::string animals = "Animals";
  // A product is listed only while its latest movement lies before the cut-off. Dog's goods-in
  // exactly on day 20 and Gnu's transfer in therefore keep them off this list. Eel's 6 is 5 − 1 +
  // 2, so the correction changes the quantity but not the date.
  EXPECT_EQ(report("B_NOACTION", {a, cutOff}), Wire()
                                                   .t(animals).t("Bee").i(0).i(5)
                                                   .t(animals).t("Eel").i(day(15)).i(6)
                                                   .t(animals).t("Hen").i(0).i(5)
                                                   .t("").bytes);
  // Only goods out count here. Dog and Gnu return with a date of 0, while Ant's voided goods out
  // on day 25 still keeps it off.
  EXPECT_EQ(report("B_NOSALE", {a, cutOff}), Wire()
                                                 .t(animals).t("Bee").i(0).i(5)
                                                 .t(animals).t("Dog").i(0).i(6)
                                                 .t(animals).t("Eel").i(day(15)).i(6)
                                                 .t(animals).t("Gnu").i(0).i(6)
                                                 .t(animals).t("Hen").i(0).i(5)
                                                 .t("").bytes);
  // At a cut-off of 0, no date, not even 0, lies before it, so nothing is listed.
  EXPECT_EQ(report("B_NOACTION", {a, 0}), Wire().t("").bytes);
}

// The latest movement is the newest document of any kind that names the
// product at the branch, whichever kind and however the documents' dates
// interleave; at a late cut-off every listed product has moved since the
// older documents, which then decide nothing.
TEST_F(BranchReports, LatestMovementAcrossKindsAtEachCutOff) {
  int32_t cat = addCategory("Animals", "C1");
  int32_t ant = addProduct("P1", cat, 10, {{a, 5, 0}, {b, 5, 0}}, "", "Ant");
  int32_t bee = addProduct("P2", cat, 10, {{a, 5, 0}, {b, 5, 0}}, "", "Bee");
  int32_t cow = addProduct("P3", cat, 10, {{a, 5, 0}, {b, 5, 0}}, "", "Cow");
  goodsIn(a, {{ant, 1}}, day(5));
  goodsOut(a, {{cow, 1}}, day(10));
  transfer(a, b, {{ant, 1}}, day(20));
  transfer(b, a, {{bee, 1}}, day(25));
  goodsIn(b, {{bee, 1}}, day(28));  // another branch
  goodsOut(a, {{ant, 1}}, day(30), /*voided=*/true);
  goodsIn(a, {{cow, 1}, {ant, 2}}, day(35));
  goodsIn(b, {{cow, 1}}, day(50));  // another branch

  const std::string animals = "Animals";
  struct Case {
    const char* kind;
    int32_t branch, cutOff;
    std::string reply;
  };
  // The B_NOSALE cases at a list Ant with its voided goods out of day 30, even though a goods-in
  // of day 35 is newer. Only goods out decide that report.
  const std::vector<Case> cases = {
      {"B_NOACTION", a, day(40), Wire().t(animals).t("Ant").i(day(35)).i(6).t(animals).t("Bee").i(day(25)).i(6)
                                     .t(animals).t("Cow").i(day(35)).i(5).bytes},
      {"B_NOACTION", a, day(35), Wire().t(animals).t("Bee").i(day(25)).i(6).bytes},
      {"B_NOACTION", a, day(26), Wire().t(animals).t("Bee").i(day(25)).i(6).bytes},
      {"B_NOACTION", a, day(25), Wire().bytes},
      {"B_NOACTION", b, day(60), Wire().t(animals).t("Ant").i(day(20)).i(6).t(animals).t("Bee").i(day(28)).i(5)
                                     .t(animals).t("Cow").i(day(50)).i(6).bytes},
      {"B_NOACTION", b, day(21), Wire().t(animals).t("Ant").i(day(20)).i(6).bytes},
      {"B_NOSALE", a, day(40), Wire().t(animals).t("Ant").i(day(30)).i(6).t(animals).t("Bee").i(0).i(6)
                                   .t(animals).t("Cow").i(day(10)).i(5).bytes},
      {"B_NOSALE", a, day(11), Wire().t(animals).t("Bee").i(0).i(6).t(animals).t("Cow").i(day(10)).i(5).bytes},
      {"B_NOSALE", b, day(60), Wire().t(animals).t("Ant").i(0).i(6).t(animals).t("Bee").i(0).i(5)
                                   .t(animals).t("Cow").i(0).i(6).bytes},
  };
  // Each case's reply is closed with the end marker here, so the cases can state their rows alone.
  for (const Case& c : cases) {
    EXPECT_EQ(report(c.kind, {c.branch, c.cutOff}), Wire{c.reply}.t("").bytes)
        << c.kind << " at " << (c.branch == a ? "a" : "b") << ", cut-off " << c.cutOff;
  }
}

// Reads rows as a peer built to the layouts does: a row of texts (t) and
// ints (i), until a row whose first text is empty. Gives the first texts and
// whether that marker was the last byte of the reply.
std::pair<std::vector<std::string>, bool> rowsAsThePeerReadsThem(const std::string& reply, const std::string& layout) {
  // Each row is read from the layout string: 't' reads a text up to its NUL, and any other letter
  // skips a four-byte int. If the reply ends too early, the next text finds no NUL and the
  // function throws.
  std::vector<std::string> firsts;
  size_t at = 0;
  auto text = [&] {
    size_t nul = reply.find('\0', at);
    if (nul == std::string::npos) throw std::runtime_error("text runs past the reply");
    std::string t = reply.substr(at, nul - at);
    at = nul + 1;
    return t;
  };
  for (;;) {
    std::string first = text();
    // The bool is true only if the empty first text was the reply's last byte, so rows that were
    // cut short or bytes left after the marker show up as false.
    if (first.empty()) return {firsts, at == reply.size()};
    firsts.push_back(first);
    for (char field : layout.substr(1)) {
      if (field == 't') {
        text();
      } else {
        at += 4;
      }
    }
  }
}

// Awl has no barcode, and no category, and Bit's category has no name, so a row of theirs would
// begin with an empty text and look like the end marker to the peer.
TEST_F(BranchReports, ARowNeverLeadsWithAnEmptyText) {
  int32_t tools = addCategory("Tools", "C1");
  int32_t unnamed = addCategory("", "C2");
  addProduct("P1", 0, 4, {{a, 4, 9}}, "", "Awl");         // no barcode, no category
  addProduct("P2", unnamed, 6, {{a, 6, 9}}, "", "Bit");   // a category without a name
  addProduct("P3", tools, 8, {{a, 8, 9}}, "b3", "Saw");
  struct Case {
    const char* kind;
    std::vector<int32_t> ints;
    const char* layout;
  } cases[] = {
      {"B_STOCK", {a}, "ttit"},
      {"B_LACK", {a}, "ttit"},
      {"B_NOACTION", {a, day(40)}, "ttii"},
      {"B_NOSALE", {a, day(40)}, "ttii"},
  };
  for (const Case& c : cases) {
    auto [firsts, endedAtTheMarker] = rowsAsThePeerReadsThem(report(c.kind, c.ints), c.layout);
    EXPECT_EQ(firsts.size(), 3u) << c.kind;
    EXPECT_TRUE(endedAtTheMarker) << c.kind;
    // All three products must be read, and the two rows that would lead with an empty text carry a
    // single space instead.
    EXPECT_EQ(std::count(firsts.begin(), firsts.end(), " "), 2) << c.kind;  // blanks stand in
  }
}

// Rows are date, kind label, document number and the signed quantity. The document's lines stay as
// separate rows, and the groups run goods out, goods in, correction, transfer out, transfer in.
// The reply ends with 0 and then the product's quantity at the branch.
TEST_F(BranchReports, MovementsOfOneProductInGroupsThenTheBalance) {
  int32_t cat = addCategory("Tools", "C1");
  int32_t w = addProduct("P1", cat, 100, {{a, 50, 0}, {b, 50, 0}}, "", "Widget");
  int32_t v = addProduct("P2", cat, 100, {{a, 50, 0}, {b, 50, 0}}, "", "Valve");
  const int32_t from = day(10), to = day(12);
  goodsOut(a, {{w, 2}, {v, 1}, {w, 3}}, from);          // NS1: two rows
  goodsOut(a, {{w, 4}}, to + 1);                        // NS2: after the period
  goodsOut(a, {{w, 1}}, day(11), /*voided=*/true);      // NS3
  goodsOut(b, {{w, 1}}, day(11));                       // another branch
  goodsIn(a, {{w, 10}}, to);                            // NP1
  correction(a, w, -3, day(11));
  correction(b, w, 7, day(11));
  transfer(a, b, {{w, 5}}, day(11));                    // NT1
  transfer(b, a, {{v, 1}, {w, 6}}, day(11));            // ST1

  Wire expected;
  expected.i(from).u("出貨").t("NS1").i(-2).i(from).u("出貨").t("NS1").i(-3);
  expected.i(to).u("入貨").t("NP1").i(10);
  // A correction has no document number, so it carries an empty text.
  expected.i(day(11)).u("存貨更正").t("").i(-3);
  expected.i(day(11)).t(big5("調貨出到") + "South").t("NT1").i(-5);
  expected.i(day(11)).t(big5("由") + "South" + big5("調貨入")).t("ST1").i(6);
  expected.i(0).i(48);
  EXPECT_EQ(report("B_PRODUCT", {w, a, from, to}), expected.bytes);
  // The closing balance is the stock line stored at a, not a sum over the period.
  EXPECT_EQ(productLines(w)[0].quantity, 48);

  // An empty period still reports the balance.
  EXPECT_EQ(report("B_PRODUCT", {w, a, day(1), day(2)}), Wire().i(0).i(48).bytes);
  // An unknown product or branch, a branch oid given as the product, a product oid given as the
  // branch, and zeros all answer 0 and 0.
  for (std::vector<int32_t> unknown : {std::vector<int32_t>{99999, a}, {w, 99999}, {a, a}, {w, w}, {0, 0}}) {
    EXPECT_EQ(report("B_PRODUCT", {unknown[0], unknown[1], from, to}), Wire().i(0).i(0).bytes);
  }
}

// Every kind answers its end marker on a database without products, and a
// kind the server does not know gets no reply while the session goes on.
TEST_F(BranchReports, EmptyDatabaseAndUnknownKinds) {
  struct Case {
    const char* kind;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    std::string reply;
  };
  const std::string endText = Wire().t("").bytes;
  const std::vector<Case> cases = {
      {"B_SO", {a, 0, kForever}, {}, endText},
      {"B_PO", {a, 0, kForever}, {}, endText},
      {"B_STOCK", {a}, {}, endText},
      {"B_LACK", {a}, {}, endText},
      {"B_NOACTION", {a, day(1)}, {}, endText},
      {"B_NOSALE", {a, day(1)}, {}, endText},
      {"B_PRODUCT", {1, a, 0, kForever}, {}, Wire().i(0).i(0).bytes},
      {"PO_Q", {0, kForever}, {}, Wire().i(3).t("").bytes},
      {"SO_Q", {0, kForever}, {}, Wire().i(3).t("").bytes},
      {"SO_PRODUCT", {0, kForever}, {"North", "1"}, Wire().i(0).bytes},
  };
  for (const Case& c : cases) EXPECT_EQ(report(c.kind, c.ints, c.texts), c.reply) << c.kind;

  // The kind must match exactly. A lowercase name, an empty name or a trailing space are all
  // unknown.
  for (const char* unknown : {"B_XYZ", "b_so", "", "STOCK "}) {
    admin->c.reset();
    admin->c.putString(unknown);
    admin->c.putInt(a);
    // The reply is never read here. If the server had answered the unknown kind, that answer would
    // be read as the B_STOCK reply below and the check would fail.
    ASSERT_TRUE(admin->c.sendRequest(10));
    // The next reply on the connection is the next request's.
    EXPECT_EQ(report("B_STOCK", {a}), endText) << unknown;
  }
}

TEST_F(BranchReports, NeedALoggedInSession) {
  auto anonymous = connect();
  anonymous->c.reset();
  anonymous->c.putString("B_STOCK");
  anonymous->c.putInt(a);
  // The report request code 10 from a session that has not logged in must end without a reply.
  EXPECT_TRUE(anonymous->endsWithoutReply(10));
}

}  // namespace
}  // namespace varnel::test
