// The cross tables of goods in and goods out ("PO_Q", "SO_Q") from a table of
// cases, and every report that lists products in the engine's order, over a
// chain with many equal names: each reply must stay exactly what it was when
// every report still sorted the whole product table, ties of equal keys
// included. The expected replies were taken from that code, with the dates
// set explicitly; product object ids are written as the products' labels, so
// the cases do not depend on which ids the records happen to get.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <stdexcept>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "protocol/payload_reader.h"
#include "report_test_scenario.h"
#include "server/operations/record_lookup.h"
#include "server/operations/stored_space.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

// The rows of a reply made of texts alone, in groups of `width`, up to the
// end marker (a group whose first text is empty); the bytes after it, if any,
// are kept as one last row "<rest>".
std::vector<std::vector<std::string>> textRows(PayloadReader& in, size_t width) {
  std::vector<std::vector<std::string>> rows;
  while (in.remaining() > 0) {
    std::string first = in.getText();
    if (first.empty()) break;
    std::vector<std::string> row{first};
    while (row.size() < width && in.remaining() > 0) row.push_back(in.getText());
    rows.push_back(row);
  }
  if (in.remaining() > 0) rows.push_back({"<rest>"});
  return rows;
}

std::string joined(const std::vector<std::string>& row) {
  std::string line;
  for (const std::string& text : row) line += (line.empty() ? "" : "|") + text;
  return line;
}

// 64-bit FNV-1a: a digest of a long reply that a case can state in one line.
std::string digestOf(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
  return text;
}

class CrossTables : public ReportScenario {
 public:
  using ReportScenario::a;
  using ReportScenario::addBranch;
  using ReportScenario::b;
  using ReportScenario::goodsIn;
  using ReportScenario::goodsOut;

  // A product of category `cat` labelled `label` (also its code), named
  // `name`, with its lines; the total is their sum.
  int32_t product(const std::string& label, const std::string& name, const std::vector<Line>& lines,
                  int32_t cat = 0) {
    int32_t total = 0;
    for (const Line& line : lines) total += line.quantity;
    int32_t oid = addProduct(label, cat != 0 ? cat : category(), total, lines, "B" + label, name);
    labels[std::to_string(oid)] = label;
    oids[label] = oid;
    return oid;
  }
  int32_t category() {
    if (defaultCategory == 0) defaultCategory = addCategory("Tools", "C1");
    return defaultCategory;
  }
  // Removes a branch record as no request can (its documents stay).
  void removeBranch(int32_t branch) {
    seed([&] {
      tarvoCursor<Branch> cursor(dbCursorForUpdate);
      ASSERT_NE(cursor.at(dbReference<Branch>(oid_t(branch))), nullptr);
      cursor.removeCurrent();
    });
  }

  // A cross table's reply as lines of texts joined by "|", its count of
  // branch rows first, each product's object id written as its label.
  std::vector<std::string> crossTable(const char* kind, int32_t from, int32_t to) {
    return crossLines(report(kind, {from, to}));
  }
  std::vector<std::string> crossLines(const std::string& reply) {
    if (reply.size() < 4) return {"<no reply>"};
    PayloadReader in(std::span<const char>(reply.data(), reply.size()));
    int32_t nb = in.getInt();
    std::vector<std::string> lines{"nb=" + std::to_string(nb)};
    try {
      for (std::vector<std::string>& row : textRows(in, size_t(nb) + 5)) {
        auto label = labels.find(row[0]);
        if (label != labels.end()) row[0] = label->second;
        lines.push_back(joined(row));
      }
    } catch (const std::exception&) {
      lines.push_back("<malformed>");
    }
    return lines;
  }

  // A reply whose rows begin with a product's object id (`width` texts a
  // row), the ids written as labels; any other reply as it came.
  std::string withLabels(const std::string& reply, size_t width) {
    PayloadReader in(std::span<const char>(reply.data(), reply.size()));
    Wire out;
    for (std::vector<std::string>& row : textRows(in, width)) {
      auto label = labels.find(row[0]);
      if (label != labels.end()) row[0] = label->second;
      for (const std::string& text : row) out.t(text);
    }
    return out.t("").bytes;
  }

  // The labels of every product in the order the engine selects them with
  // the query, restricted to `listed`.
  std::vector<std::string> engineOrder(const char* query, const std::vector<std::string>& listed) {
    std::map<std::string, bool> wanted;
    for (const std::string& label : listed) wanted[label] = true;
    std::vector<std::string> order;
    inspect([&] {
      tarvoCursor<Product> products;
      dbQuery q(query);
      if (products.select(q) == 0) return;
      for (Product* p = products.get(); p != nullptr; p = products.next()) {
        auto label = labels.find(std::to_string(products.currentId()));
        if (label != labels.end() && wanted.count(label->second)) order.push_back(label->second);
      }
    });
    return order;
  }

  std::map<std::string, std::string> labels;  // product oid text -> label
  std::map<std::string, int32_t> oids;        // label -> product oid
  int32_t defaultCategory = 0;
};

// ---- The table of cross-table cases ----

struct CrossCase {
  const char* name;
  std::function<void(CrossTables&)> seedData;  // products and documents
  const char* kind;
  int32_t from, to;
  std::vector<std::string> expected;  // as CrossTables::crossTable gives it
};

const char* const kHeader = "ID|貨品名稱|North|South|總數|存量|多出|缺少";

std::vector<CrossCase> crossCases() {
  return {
      {"NoProductsAtAll", [](CrossTables&) {}, "PO_Q", day(10), day(12), {"nb=3"}},
      {"ProductsButNothingMoved",
       [](CrossTables& t) {
         int32_t apple = t.product("apple", "Apple", {{t.a, 5, 2}, {t.b, 1, 3}});
         t.goodsIn(t.a, {{apple, 4}}, day(9));
         t.goodsIn(t.b, {{apple, 4}}, day(13));
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "ID|總數 (0):|0|0|0|0|0|0"}},
      {"MovedInOneBranch",
       [](CrossTables& t) {
         int32_t apple = t.product("apple", "Apple", {{t.a, 5, 2}, {t.b, 1, 3}});
         t.product("bolt", "Bolt", {{t.a, 0, 0}, {t.b, 0, 0}});
         t.goodsIn(t.a, {{apple, 4}}, day(10));
         t.goodsIn(t.a, {{apple, 6}}, day(12));
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|10|0|10|16|13|2", "ID|總數 (1):|10|0|10|16|13|2"}},
      {"MovedInSeveralBranchesListedByName",
       [](CrossTables& t) {
         // Stored in the reverse of their names' order.
         int32_t zeta = t.product("zeta", "Zeta", {{t.a, 0, 0}, {t.b, 0, 0}});
         int32_t mango = t.product("mango", "Mango", {{t.a, 1, 5}, {t.b, 9, 5}});
         int32_t apple = t.product("apple", "Apple", {{t.a, 0, 0}, {t.b, 0, 0}});
         t.goodsIn(t.b, {{zeta, 1}, {apple, 2}}, day(11));
         t.goodsIn(t.a, {{mango, 3}, {zeta, 5}}, day(11));
         t.goodsIn(t.a, {{apple, 7}}, day(10));
         t.goodsIn(t.b, {{mango, 2}, {mango, 2}}, day(12));
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|7|2|9|9|9|0", "mango|Mango|3|4|7|17|8|1", "zeta|Zeta|5|1|6|6|6|0",
        "ID|總數 (3):|15|7|22|32|23|1"}},
      {"LinesThatCancelOutInOneBranch",
       [](CrossTables& t) {
         int32_t apple = t.product("apple", "Apple", {{t.a, 0, 0}, {t.b, 0, 0}});
         int32_t bolt = t.product("bolt", "Bolt", {{t.a, 0, 0}, {t.b, 0, 0}});
         t.goodsIn(t.a, {{apple, 4}, {apple, -4}, {bolt, 3}}, day(11));
         t.goodsIn(t.b, {{apple, 2}, {bolt, 3}, {bolt, -3}}, day(11));
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|0|2|2|2|2|0", "bolt|Bolt|3|0|3|3|3|0", "ID|總數 (2):|3|2|5|5|5|0"}},
      {"VoidedDocumentsDoNotCount",
       [](CrossTables& t) {
         int32_t apple = t.product("apple", "Apple", {{t.a, 0, 0}, {t.b, 0, 0}});
         int32_t bolt = t.product("bolt", "Bolt", {{t.a, 0, 0}, {t.b, 0, 0}});
         t.goodsIn(t.a, {{apple, 4}, {bolt, 8}}, day(11), /*voided=*/true);
         t.goodsIn(t.b, {{apple, 1}}, day(11));
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|0|1|1|5|5|0", "ID|總數 (1):|0|1|1|5|5|0"}},
      {"GoodsOutWithAVoidedDocument",
       [](CrossTables& t) {
         int32_t apple = t.product("apple", "Apple", {{t.a, 10, 5}, {t.b, 10, 5}});
         int32_t bolt = t.product("bolt", "Bolt", {{t.a, 10, 0}, {t.b, 10, 20}});
         t.goodsOut(t.a, {{apple, 1}, {bolt, 2}}, day(10));
         t.goodsOut(t.b, {{apple, 2}}, day(12));
         t.goodsOut(t.b, {{bolt, 4}}, day(11), /*voided=*/true);
         t.goodsIn(t.b, {{bolt, 9}}, day(11));
       },
       "SO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|1|2|3|17|7|0", "bolt|Bolt|2|0|2|23|8|5", "ID|總數 (2):|3|2|5|40|15|5"}},
      {"ADeletedBranchCountsNowhere",
       [](CrossTables& t) {
         int32_t east = t.addBranch("East", "E");
         int32_t apple = t.product("apple", "Apple", {{t.a, 0, 0}, {t.b, 0, 0}, {east, 0, 0}});
         int32_t bolt = t.product("bolt", "Bolt", {{t.a, 0, 0}, {t.b, 0, 0}, {east, 0, 0}});
         t.goodsIn(east, {{apple, 5}, {bolt, 6}}, day(11));
         t.goodsIn(t.a, {{apple, 1}}, day(11));
         t.removeBranch(east);
       },
       "PO_Q", day(10), day(12),
       {"nb=3", kHeader, "apple|Apple|1|0|1|6|6|0", "ID|總數 (1):|1|0|1|6|6|0"}},
      {"EqualNamesAmongFewProducts",
       [](CrossTables& t) {
         std::vector<int32_t> same;
         for (const char* label : {"s1", "s2", "s3", "s4"}) same.push_back(t.product(label, "Same", {{t.a, 0, 0}}));
         int32_t apple = t.product("apple", "Apple", {{t.a, 0, 0}});
         t.goodsIn(t.b, {{same[2], 3}, {same[0], 1}, {apple, 2}}, day(11));
         t.goodsIn(t.a, {{same[3], 4}, {same[1], 2}}, day(11));
       },
       "PO_Q", day(10), day(12),
       // The whole table came in names' descending order, so the sort turned it
       // round, ties and all.
       {"nb=3", kHeader, "apple|Apple|0|2|2|0|0|0", "s4|Same|4|0|4|4|4|0", "s3|Same|0|3|3|0|0|0",
        "s2|Same|2|0|2|2|2|0", "s1|Same|0|1|1|0|0|0", "ID|總數 (5):|6|6|12|6|6|0"}},
  };
}

class CrossTableCases : public CrossTables, public ::testing::WithParamInterface<CrossCase> {};

TEST_P(CrossTableCases, ReplyIsTheOneItAlwaysWas) {
  const CrossCase& c = GetParam();
  c.seedData(*this);
  std::vector<std::string> expected;
  for (const std::string& line : c.expected) expected.push_back(big5(line.c_str()));
  EXPECT_EQ(crossTable(c.kind, c.from, c.to), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrossTableCases, ::testing::ValuesIn(crossCases()),
                         [](const ::testing::TestParamInfo<CrossCase>& info) { return info.param.name; });

// ---- Many equal names and categories, every report that lists products ----

class ManyEqualNames : public CrossTables {
 protected:
  // 150 products over 4 categories and 12 names, so that the engine's sort
  // partitions the table and ties fall as its algorithm lets them; stock
  // lines below, at and above their minimum, some of them negative.
  void seedChain() {
    int32_t cats[4];
    for (int c = 0; c < 4; c++) cats[c] = addCategory("Cat" + std::to_string(c), "C" + std::to_string(c));
    uint32_t r = 12345;
    auto random = [&r](int n) {
      r = r * 1103515245u + 12345u;
      return int((r >> 16) % uint32_t(n));
    };
    for (int i = 0; i < 150; i++) {
      char label[8];
      std::snprintf(label, sizeof label, "p%03d", i);
      int32_t atA = random(12) - 3, atB = random(12) - 3;
      product(label, "Name" + std::to_string(i * 5 % 12), {{a, atA, random(6)}, {b, atB, random(6)}},
              cats[i * 7 % 4]);
    }
    for (int d = 0; d < 12; d++) {
      std::vector<Item> items;
      for (int l = 0; l < 9; l++) items.push_back({oids[label(random(150))], 1 + random(9)});
      goodsIn(d % 3 == 0 ? b : a, items, day(10 + d % 5), /*voided=*/d == 7);
    }
    for (int d = 0; d < 6; d++) {
      std::vector<Item> in, out;
      for (int l = 0; l < 5; l++) {
        int32_t oid = oids[label(random(150))];
        in.push_back({oid, 5});
        out.push_back({oid, 1});
      }
      // Goods out only of what the branch holds (a line may start below 0):
      // each is first taken in.
      goodsIn(a, in, day(9));
      goodsOut(a, out, day(10 + d), /*voided=*/d == 2);
    }
    std::vector<Item> moved{{oids["p010"], 1}, {oids["p020"], 1}};
    goodsIn(a, moved, day(2));
    transfer(a, b, moved, day(3));
  }
  static std::string label(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "p%03d", i);
    return text;
  }
  // The labels in the order a reply lists them, from rows of `width` texts
  // whose first text (`byOid`) or second text (the code) names the product.
  std::vector<std::string> listedLabels(const std::string& reply, size_t width, bool byOid) {
    PayloadReader in(std::span<const char>(reply.data(), reply.size()));
    std::vector<std::string> listed;
    for (const std::vector<std::string>& row : textRows(in, width)) {
      if (byOid && labels.count(row[0])) listed.push_back(labels[row[0]]);
      if (!byOid && row.size() > 1) listed.push_back(row[1]);
    }
    return listed;
  }
};

TEST_F(ManyEqualNames, EveryListingReportKeepsTheEnginesOrderOfTies) {
  seedChain();
  const int32_t from = day(10), to = day(14);
  // The replies in full (product ids as labels), as digests of today's.
  struct Kind {
    const char* name;
    std::string reply;
    const char* digest;
  };
  std::string goodsInPerProduct = withLabels(report("B_PO", {a, from, to}), 5);
  std::string goodsOutPerProduct = withLabels(report("B_SO", {a, from, to}), 5);
  std::vector<std::string> poTable = crossTable("PO_Q", from, to);
  std::vector<std::string> soTable = crossTable("SO_Q", from, to);
  std::ostringstream poLines, soLines;
  for (const std::string& line : poTable) poLines << line << '\n';
  for (const std::string& line : soTable) soLines << line << '\n';
  std::vector<Kind> kinds = {
      {"B_PO", goodsInPerProduct, "22916edcc982e0fb"},
      {"B_SO", goodsOutPerProduct, "06d7764b56d9210c"},
      {"B_STOCK", report("B_STOCK", {a}), "430864ebb2cbf355"},
      {"B_LACK", report("B_LACK", {a}), "aff11f63c8eb3815"},
      {"B_NOACTION", report("B_NOACTION", {a, day(12)}), "3090e0d286f5610c"},
      {"B_NOSALE", report("B_NOSALE", {a, day(12)}), "4dfae5c4f3b80dbd"},
      {"PO_Q", poLines.str(), "9030e58c1eb20dda"},
      {"SO_Q", soLines.str(), "4f2920b4fc78796d"},
      {"STOCK", report("STOCK", {}), "ca09171919add531"},
  };
  for (const Kind& kind : kinds) {
    EXPECT_EQ(digestOf(kind.reply), kind.digest) << kind.name << ": " << kind.reply.size() << " bytes";
  }

  // Whatever the digests, the listed products come in the order the engine
  // selects the whole table in.
  std::vector<std::string> listed = listedLabels(report("B_PO", {a, from, to}), 5, true);
  EXPECT_GT(listed.size(), 20u);
  EXPECT_EQ(listed, engineOrder("order by name", listed));
  listed = listedLabels(report("B_SO", {a, from, to}), 5, true);
  EXPECT_GT(listed.size(), 5u);
  EXPECT_EQ(listed, engineOrder("order by name", listed));
  for (const char* kind : {"B_STOCK", "B_LACK"}) {
    std::string reply = report(kind, {a});
    // Rows of t barcode, t code, i figure, t name: the code is the label.
    PayloadReader in(std::span<const char>(reply.data(), reply.size()));
    listed.clear();
    while (in.remaining() > 0) {
      std::string barcode = in.getText();
      if (barcode.empty()) break;
      listed.push_back(in.getText());
      in.getInt();
      in.getText();
    }
    EXPECT_GT(listed.size(), 20u) << kind;
    EXPECT_EQ(listed, engineOrder("order by category,name", listed)) << kind;
  }
  std::vector<std::string> crossListed;
  for (size_t i = 2; i + 1 < poTable.size(); i++) crossListed.push_back(poTable[i].substr(0, 4));
  EXPECT_GT(crossListed.size(), 20u);
  EXPECT_EQ(crossListed, engineOrder("order by name", crossListed));
}

// Every product listed: the listed ones are the whole selection, and their
// ties fall as the whole table's sort lets them.
TEST_F(ManyEqualNames, EveryProductListedKeepsTheEnginesOrderOfTies) {
  int32_t cats[2] = {addCategory("Cat0", "C0"), addCategory("Cat1", "C1")};
  for (int i = 0; i < 80; i++) product(label(i), "N" + std::to_string(i * 3 % 4), {{a, 5, 9}, {b, 1, 0}}, cats[i % 2]);
  struct Kind {
    const char* name;
    std::string reply;
    const char* digest;
  };
  std::vector<Kind> kinds = {
      {"B_STOCK", report("B_STOCK", {a}), "4be7b1067cef7caf"},
      {"B_LACK", report("B_LACK", {a}), "db8a78eb74c56d93"},
      {"B_NOACTION", report("B_NOACTION", {a, day(1)}), "64d1e1ca3a058957"},
      {"STOCK", report("STOCK", {}), "dd32a9ee3016fd1c"},
  };
  for (const Kind& kind : kinds) {
    EXPECT_EQ(digestOf(kind.reply), kind.digest) << kind.name << ": " << kind.reply.size() << " bytes";
  }
}

// The chain above with what a long history holds besides: transfers both
// ways, goods out at the other branch, voided documents, a document dated
// before 1970, a line whose product was removed since, a document line and a
// stock line no longer stored, and a product that never moved. Each report,
// at cut-offs before, on and after document dates, must answer exactly as
// when it read every document and line through cursors.
TEST_F(ManyEqualNames, EveryReportAnswersAsBeforeOverAMixedHistory) {
  seedChain();
  std::vector<Item> stocked;
  for (int i = 30; i < 60; i += 3) stocked.push_back({oids[label(i)], 20});
  goodsIn(a, stocked, day(4));
  goodsIn(b, stocked, day(4));
  transfer(a, b, {{oids["p030"], 2}, {oids["p033"], 1}}, day(11));
  transfer(b, a, {{oids["p036"], 3}, {oids["p030"], 1}}, day(13));
  transfer(b, a, {{oids["p039"], 1}}, day(16), /*voided=*/true);
  goodsOut(b, {{oids["p042"], 2}, {oids["p045"], 1}}, day(15));
  goodsOut(a, {{oids["p048"], 2}}, day(11));  // on the stamp of other documents of the day
  goodsIn(a, {{oids["p051"], 4}, {oids["p054"], 5}}, -1000);  // before 1970
  int32_t gone = product("gone", "Gone", {{a, 5, 1}, {b, 5, 1}});
  int32_t lost = goodsIn(a, {{gone, 3}, {oids["p057"], 2}, {oids["p033"], 1}}, day(12));
  int32_t lineless = goodsIn(a, {{oids["p003"], 6}, {oids["p006"], 7}}, day(14));
  product("still", "Still", {{a, 9, 2}, {b, 1, 0}});  // never moved anywhere
  int32_t half = product("half", "Half", {{a, 4, 9}, {b, 2, 0}});
  seed([&] {
    // The product named by a stored line goes, as no request lets it.
    tarvoCursor<Product> products(dbCursorForUpdate);
    ASSERT_NE(products.at(dbReference<Product>(oid_t(gone))), nullptr);
    products.removeCurrent();
    // A document's first line, and a product's stock line at a, are no
    // longer stored.
    tarvoCursor<PO> docs;
    PO* doc = docs.at(dbReference<PO>(oid_t(lineless)));
    ASSERT_NE(doc, nullptr);
    tarvoCursor<PItem> items(dbCursorForUpdate);
    ASSERT_NE(items.at(doc->pItems[0]), nullptr);
    items.removeCurrent();
    tarvoCursor<Product> halves;
    Product* p = halves.at(dbReference<Product>(oid_t(half)));
    ASSERT_NE(p, nullptr);
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    ASSERT_NE(lines.at(p->branchInfos[0]), nullptr);
    lines.removeCurrent();
  });
  (void)lost;

  struct Case {
    const char* kind;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    const char* digest;
  };
  const int32_t always = std::numeric_limits<int32_t>::max(), never = std::numeric_limits<int32_t>::min();
  const std::string p030 = std::to_string(oids["p030"]), p033 = std::to_string(oids["p033"]);
  const std::vector<Case> cases = {
      {"B_NOACTION", {a, day(9)}, {}, "7c1f9d0e250ef146"},
      {"B_NOACTION", {a, day(11)}, {}, "6a92a9091b147402"},
      {"B_NOACTION", {a, day(12)}, {}, "012e21f1ad8c5a0d"},
      {"B_NOACTION", {a, day(40)}, {}, "714fd4b190c4905e"},
      {"B_NOACTION", {a, 1}, {}, "e5d587cfd4ff6c2e"},
      {"B_NOACTION", {a, 0}, {}, "af63bd4c8601b7df"},
      {"B_NOACTION", {a, -500}, {}, "af63bd4c8601b7df"},
      {"B_NOACTION", {b, day(12)}, {}, "3d24d1640a8f8340"},
      {"B_NOACTION", {b, day(40)}, {}, "6061d8e8358d1904"},
      {"B_NOSALE", {a, day(11)}, {}, "1180dbf78e7204dc"},
      {"B_NOSALE", {a, day(40)}, {}, "ab0678fa5279b5b0"},
      {"B_NOSALE", {b, day(15)}, {}, "f29b316b9c38807e"},
      {"B_STOCK", {a}, {}, "756272238b5e1d02"},
      {"B_STOCK", {b}, {}, "0ad144ff603cc9f1"},
      {"B_LACK", {a}, {}, "7b2f8d1b18914716"},
      {"B_LACK", {b}, {}, "a6891a57688c09c9"},
      {"B_PO", {a, never, always}, {}, "d3637520d5ad7a9d"},
      {"B_SO", {b, never, always}, {}, "f477f66a7a754ec6"},
      {"PO_Q", {never, always}, {}, "cb1dbd84ad64de05"},
      {"SO_Q", {day(10), day(15)}, {}, "677ea8e7cd7c939e"},
      {"B_PRODUCT", {oids["p030"], a, never, always}, {}, "1b0024f88d211843"},
      {"B_PRODUCT", {oids["p033"], a, day(11), day(12)}, {}, "46e50662ff80c6fb"},
      {"B_PRODUCT", {oids["p051"], a, never, always}, {}, "d4b98f0471a66be8"},
      {"B_PRODUCT", {gone, a, never, always}, {}, "a8c7f832281a39c5"},
      {"SO_PRODUCT", {never, always}, {"South", std::to_string(oids["p042"])}, "65fa432226891a76"},
      {"SO_PRODUCT", {day(10), day(15)}, {"North", std::to_string(oids["p048"])}, "0ca05bddaf6e49e3"},
      {"STOCK", {}, {}, "f6c6fde221e34656"},
  };
  for (const Case& c : cases) {
    std::string reply = report(c.kind, c.ints, c.texts);
    // Product object ids written as labels, where a row begins with one.
    if (std::string(c.kind) == "B_PO" || std::string(c.kind) == "B_SO") reply = withLabels(reply, 5);
    if (std::string(c.kind) == "PO_Q" || std::string(c.kind) == "SO_Q") {
      std::ostringstream lines;
      for (const std::string& line : crossLines(reply)) lines << line << '\n';
      reply = lines.str();
    }
    std::string ints;
    for (int32_t v : c.ints) ints += " " + std::to_string(v);
    EXPECT_EQ(digestOf(reply), c.digest) << c.kind << ints << ": " << reply.size() << " bytes";
  }
}

// ---- Reports read beside each other ----

// A report needs only the shared lock: it is answered while another reader
// (here the test thread, as a report in flight would) holds the database.
TEST_F(CrossTables, AReportIsAnsweredWhileAnotherReaderHoldsTheDatabase) {
  int32_t apple = product("apple", "Apple", {{a, 0, 0}, {b, 0, 0}});
  goodsIn(a, {{apple, 3}}, day(11));
  std::vector<std::string> expected = {"nb=3", big5(kHeader), "apple|Apple|3|0|3|3|3|0",
                                       big5("ID|總數 (1):|3|0|3|3|3|0")};

  db().acquireLock(dbDatabase::dbSharedLock);
  std::future<std::string> reply = std::async(std::launch::async, [&] { return report("PO_Q", {day(10), day(12)}); });
  // Well inside the client's read limit, so that a report that waits is
  // still answered once the lock is released.
  bool answered = reply.wait_for(std::chrono::seconds(12)) == std::future_status::ready;
  db().rollback();  // releases the shared lock; a report still waiting goes on
  EXPECT_TRUE(answered) << "the report waited for the other reader";
  EXPECT_EQ(crossLines(reply.get()), expected);
}

TEST_F(CrossTables, AReportWrittenAfterItLetGoOfTheLockIsSentOnlyOnceWhatItSawIsStored) {
  int32_t apple = product("apple", "Apple", {{a, 5, 0}, {b, 0, 0}});
  int32_t moved = goodsIn(a, {{apple, 3}}, day(20));
  struct Case {
    const char* kind;
    std::vector<int32_t> parameters;
  };
  const Case cases[] = {{"PO_Q", {day(10), day(12)}}, {"SO_Q", {day(10), day(12)}}, {"STOCK", {}},
                        {"B_PO", {a, day(10), day(12)}}, {"B_SO", {a, day(10), day(12)}}};
  FileFaultSeams seams;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A request of the window's thread left waiting for its commit: the
    // goods-in moved into the period.
    db().lock();
    {
      tarvoCursor<PO> docs(dbCursorForUpdate);
      PO* doc = docs.at(dbReference<PO>(oid_t(moved)));
      ASSERT_NE(doc, nullptr);
      doc->transDate = dbDateTime(time_t(day(11)));
      docs.update();
    }
    uint64_t pending = db().softCommit();
    commitsToFailForSpace = 1;
    std::string reply = report(c.kind, c.parameters);
    EXPECT_EQ(db().waitForBatch(pending), dbDatabase::dbBatchOutOfSpace);
    ASSERT_GE(reply.size(), 4u);
    PayloadReader in(std::span<const char>(reply.data(), reply.size()));
    EXPECT_EQ(in.getInt(), -2) << "what the report showed was never stored";
    EXPECT_EQ(in.getText(), big5(kNoSpaceText));
  }
  EXPECT_EQ(crossTable("PO_Q", day(10), day(12)), (std::vector<std::string>{
                                                       "nb=3", big5(kHeader), big5("ID|總數 (0):|0|0|0|0|0|0")}))
      << "the goods-in stays where it was stored";
}

}  // namespace
}  // namespace varnel::test
