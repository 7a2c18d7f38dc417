// The report replies read into grids: titles, rows and totals of every kind,
// replies that break off, the cross table's count checks, the all-stock
// stream, the movement order with running balances, and the grid rules.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/models/report_dates.h"
#include "client/requests/reply_limits.h"
#include "client/requests/report_replies.h"
#include "client/models/report_rules.h"
#include "platform/big5_text.h"
#include "platform/date_text.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"
#include "support/deflated.h"

namespace varnel::reports {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds replies byte by byte and checks how each report reader turns them into a grid of title,
// data and totals rows, and which replies it refuses with BrokenReply. Wire writes 4-byte
// little-endian integers and NUL-ended texts, u() turns expected titles into Big5, and rowsOf()
// reads every cell back through text(), so each test compares whole rows. The fixture sets the
// zone to CST-8 before each test, so the dates noon() builds and the dates the readers print
// agree. Later tests cover the inflated all-stock stream, the movement report's time order and
// balances, the row limits, and the sort, export, print and cut-off date rules.
struct Wire {
  std::string bytes;
  Wire& i(int32_t v) {
    // Byte k takes bits 8k to 8k+7, least significant first: i(1500), which is 0x5DC, appends DC
    // 05 00 00. The cast to uint32_t lets negative values such as -4 shift without sign fill.
    for (int k = 0; k < 4; k++) bytes.push_back(char((uint32_t(v) >> (8 * k)) & 0xFF));
    return *this;
  }
  Wire& t(const std::string& text) {
    bytes += text;
    // The NUL ends each text, so an empty text is a lone NUL, which the list readers below take as
    // their end marker.
    bytes.push_back('\0');
    return *this;
  }
};

// Expected titles are compared in Big5, the encoding the readers' grids hold.
std::string u(const char* utf8) { return big5(utf8); }

// A reply as the session hands it over.
Reply replyOf(const std::string& bytes) { return Reply(std::span<const char>(bytes.data(), bytes.size())); }

// Every row of a table as the grid shows it, titles and totals included.
Rows rowsOf(const ReportTable& t) {
  Rows rows;
  for (int r = 0; r < t.rowCount(); ++r) {
    std::vector<std::string> row;
    // text(c, r) counts the title row as row 0, while number() and productOidText() count data
    // rows from 0, as the cross-table test shows.
    for (int c = 0; c < t.colCount(); ++c) row.push_back(t.text(c, r));
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> widthsOf(const ReportTable& t) {
  std::vector<int> widths;
  for (const ReportColumn& column : t.columns) widths.push_back(column.width);
  return widths;
}

// Noon of a day in the tests' zone (CST-8).
int32_t noon(int year, int month, int day) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = 12;
  // -1 lets mktime decide on daylight saving; CST-8 has none, so local noon is always 04:00 UTC.
  parts.tm_isdst = -1;
  return int32_t(mktime(&parts));
}

using test::deflated;

class ReportReaders : public ::testing::Test {
 protected:
  // noon() and the readers' date texts both use the local zone, so fixing TZ and calling tzset()
  // keeps the expected dates the same on any machine.
  void SetUp() override { setenv("TZ", "CST-8", 1), tzset(); }
};

TEST_F(ReportReaders, GoodsOutRowsAndTotals) {
  // Each goods row is five texts (oid, barcode, id, name, amount), and an empty text ends the
  // list.
  ReportTable t = readGoodsMovement(
      replyOf(Wire().t("7").t("0123").t("P1").t("Apple").t("1,234").t("8").t("222").t("P2").t("Bolt").t("-4").t("").bytes),
      ReportKind::goodsOut);
  // The ID column gets width 1, so it stays in the grid but barely shows.
  EXPECT_EQ(widthsOf(t), (std::vector<int>{1, 100, 100, 400, 80}));
  EXPECT_EQ(rowsOf(t), (Rows{{"ID", u("條碼"), u("編號"), u("貨品名稱"), u("數量")},
                          {"7", "0123", "P1", "Apple", "1,234"},
                          {"8", "222", "P2", "Bolt", "-4"},
                          {"ID", u("總數"), "2", "", "1,230"}}));
  EXPECT_EQ(t.fixedRows, 1);
  EXPECT_TRUE(t.hasTotalsRow());
  // Index 1 is the second data row; the title row is not counted here.
  EXPECT_EQ(t.productOidText(1), "8");

  ReportTable empty = readGoodsMovement(replyOf(Wire().t("").bytes), ReportKind::goodsIn);
  EXPECT_EQ(rowsOf(empty).back(), (std::vector<std::string>{"ID", u("總數"), "0", "", "0"}));
  // A reply of just the end marker still gives the title row and a zero totals row.
  EXPECT_EQ(empty.rowCount(), 2);
}

TEST_F(ReportReaders, StockShortageAndWithoutMovement) {
  // Stock rows carry the quantity as a 4-byte integer between id and name; it shows with a comma
  // (1500 becomes 1,500), the totals add 1500 + 3 = 1,503, and the count column stays blank.
  std::string reply = Wire().t("0471").t("P1").i(1500).t("Pear").t("b2").t("P2").i(3).t("Nut").t("").bytes;
  ReportTable stock = readStockAtBranch(replyOf(reply), false);
  EXPECT_EQ(rowsOf(stock), (Rows{{u("條碼"), u("編號"), u("數量"), u("盤點"), u("貨品名稱")},
                              {"0471", "P1", "1,500", "", "Pear"},
                              {"b2", "P2", "3", "", "Nut"},
                              {u("總數"), "2", "1,503", "", ""}}));
  EXPECT_EQ(widthsOf(stock), (std::vector<int>{100, 100, 50, 50, 350}));
  // true switches to the shortage titles; the empty reply still gets a totals row of 0 rows and 0.
  ReportTable lack = readStockAtBranch(replyOf(Wire().t("").bytes), true);
  EXPECT_EQ(rowsOf(lack), (Rows{{u("條碼"), u("編號"), u("缺數量"), u("入數量"), u("貨品名稱")},
                             {u("總數"), "0", "0", "", ""}}));

  ReportTable idle = readWithoutMovement(
      replyOf(Wire().t("Tools").t("Saw").i(noon(2026, 3, 5)).i(12).t("Tools").t("Axe").i(0).i(3).t("").bytes));
  EXPECT_EQ(rowsOf(idle), (Rows{{u("貨品類別"), u("貨品名稱"), u("最近交易日"), u("數量")},
                             {"Tools", "Saw", "2026/03/05", "12"},
                             {"Tools", "Axe", "1970/01/01", "3"},
                             {u("總數"), "2", "", "15"}}));
}

TEST_F(ReportReaders, CrossTableTitlesRowsAndFooter) {
  // The leading integer fixes the cells per row at count + 5 (3 gives 8 here, 4 gives 9 below);
  // then come the title row, the product rows, a footer row whose first cell is ID, and the end
  // marker.
  std::string reply = Wire()
                          .i(3)
                          .t("ID").t(u("貨品名稱")).t("North").t("South").t(u("總數")).t(u("存量")).t(u("多出")).t(u("缺少"))
                          .t("7").t("Apple").t("2").t("1,000").t("1,002").t("50").t("0").t("3")
                          .t("ID").t(u("總數 (1):")).t("2").t("1,000").t("1,002").t("50").t("0").t("3")
                          .t("")
                          .bytes;
  ReportTable t = readCrossTable(replyOf(reply), ReportKind::goodsOutTable);
  EXPECT_EQ(widthsOf(t), (std::vector<int>{1, 380, 50, 50, 50, 50, 50, 50}));
  // Titles, one product and the footer make 3 rows.
  EXPECT_EQ(t.rowCount(), 3);
  EXPECT_EQ(t.text(2, 0), "North");
  EXPECT_EQ(t.text(3, 1), "1,000");
  // number() reads data row 0, the cell text(3, 1) shows, with the comma stripped.
  EXPECT_EQ(t.number(3, 0), 1000.0);
  EXPECT_EQ(t.text(1, 2), u("總數 (1):"));
  EXPECT_EQ(t.productOidText(0), "7");
  EXPECT_EQ(t.fixedRows, 1);
  EXPECT_TRUE(t.hasTotalsRow());

  // With no rows at all the grid holds one blank row of 4 + 5 = 9 cells, with no fixed title row
  // and no totals row.
  ReportTable none = readCrossTable(replyOf(Wire().i(4).t("").bytes), ReportKind::goodsInTable);
  EXPECT_EQ(rowsOf(none), (Rows{std::vector<std::string>(9)}));
  EXPECT_EQ(none.fixedRows, 0);
  EXPECT_FALSE(none.hasTotalsRow());
}

TEST_F(ReportReaders, AllStockInflatedWhole) {
  std::string rows = Wire().t("Tools").t("Saw").i(2500).t("Food").t("Rice").i(-1).t("").bytes;
  // The second argument caps the inflated size; 1 MiB is far above the few dozen bytes here.
  Reply inflated = inflateReply(deflated(rows), size_t(1) << 20);
  EXPECT_EQ(std::string(inflated.bytes().data(), inflated.size()), rows);
  EXPECT_EQ(rowsOf(readAllStock(inflated)), (Rows{{u("貨品類別"), u("貨品名稱"), u("數量")},
                                               {"Tools", "Saw", "2,500"},
                                               {"Food", "Rice", "-1"},
                                               {u("總數"), "2", "2,499"}}));
  // An empty list inflates to a lone NUL, well under the 64-byte cap, and totals to zero rows.
  EXPECT_EQ(rowsOf(readAllStock(inflateReply(deflated(Wire().t("").bytes), 64))).back(),
            (std::vector<std::string>{u("總數"), "0", "0"}));

  std::string stream = deflated(rows);
  std::string corrupt = stream;
  // Flipped bits mid-stream must fail the deflate checks rather than yield wrong rows.
  corrupt[corrupt.size() / 2] ^= 0x5A;
  EXPECT_THROW(inflateReply(corrupt, size_t(1) << 20), BrokenReply);
  // Dropping the last 3 bytes leaves an unfinished stream.
  EXPECT_THROW(inflateReply(stream.substr(0, stream.size() - 3), size_t(1) << 20), BrokenReply);
  // A failure reply sent where a stream is expected is not deflate data and is refused as well.
  EXPECT_THROW(inflateReply(std::string("\xFE\xFF\xFF\xFFServer disconnected.", 25), size_t(1) << 20), BrokenReply);
  // An inflated size one byte over the cap is refused.
  EXPECT_THROW(inflateReply(stream, rows.size() - 1), BrokenReply);  // beyond the limit
}

TEST_F(ReportReaders, MovementsInTimeOrderWithRunningBalances) {
  // Goods out of 4 on day 3, goods in of 5 on day 1, a correction of -2 on day 2; 10 now.
  std::string reply = Wire()
                          .i(noon(2026, 1, 3)).t(u("出貨")).t("NS1").i(-4)
                          .i(noon(2026, 1, 1)).t(u("入貨")).t("NP1").i(5)
                          .i(noon(2026, 1, 2)).t(u("存貨更正")).t("").i(-2)
                          .i(0).i(10)
                          .bytes;
  // Each movement is time, kind, number and change; a zero time ends the rows and is followed by
  // the current balance.
  ReportTable t = readMovement(replyOf(reply));
  // The last column has width 0 and holds the raw time as text.
  EXPECT_EQ(widthsOf(t), (std::vector<int>{130, 270, 100, 100, 100, 0}));
  ASSERT_EQ(t.rowCount(), 4);
  // Rows sort by time, and balances run backwards from the current 10: after day 3 it is 10, after
  // day 2 it is 10 - (-4) = 14, and after day 1 it is 14 - (-2) = 16.
  EXPECT_EQ(rowsOf(t)[1], (std::vector<std::string>{"2026/01/01 12:00", u("入貨"), "NP1", "5", "16",
                                                 std::to_string(noon(2026, 1, 1))}));
  EXPECT_EQ(t.text(3, 2), "-2");
  EXPECT_EQ(t.text(4, 2), "14");
  EXPECT_EQ(t.text(3, 3), "-4");
  EXPECT_EQ(t.text(4, 3), "10");
  EXPECT_EQ(t.fixedRows, 1);
  EXPECT_FALSE(t.hasTotalsRow());

  // Movements of one second keep the order the server sent them in.
  int32_t when = noon(2026, 2, 1);
  ReportTable same = readMovement(replyOf(
      Wire().i(when + 60).t("c").t("3").i(1).i(when).t("a").t("1").i(1).i(when).t("b").t("2").i(1).i(0).i(0).bytes));
  EXPECT_EQ(same.text(1, 1) + same.text(1, 2) + same.text(1, 3), "abc");

  // A zero time and a zero balance give only the title row, and it is not fixed.
  ReportTable nothing = readMovement(replyOf(Wire().i(0).i(0).bytes));
  EXPECT_EQ(nothing.rowCount(), 1);
  EXPECT_EQ(nothing.fixedRows, 0);
}

TEST_F(ReportReaders, GoodsOutDetailWithTheServersTotal) {
  std::string reply = Wire()
                          .i(noon(2026, 1, 1)).t("NS1").t("Ann").t("2")
                          .i(noon(2026, 1, 2)).t("NS2").t("Bob").t("3")
                          .i(noon(2026, 1, 5)).t("NS3").t("Ann").t("4")
                          .i(0).t("3").t("9")
                          .bytes;
  // Detail rows are time, number, name and amount; after the zero time the server sends the count
  // and total texts that fill the totals row.
  ReportTable t = readGoodsOutDetail(replyOf(reply));
  EXPECT_EQ(widthsOf(t), (std::vector<int>{70, 100, 100, 100}));
  // Dates show here without the time of day.
  EXPECT_EQ(rowsOf(t)[1], (std::vector<std::string>{"2026/01/01", "NS1", "Ann", "2"}));
  EXPECT_EQ(rowsOf(t).back(), (std::vector<std::string>{u("總數"), "3", "", "9"}));
  // A lone zero time is accepted when there are no rows, while a reply with rows must carry the
  // totals, as a refused case below shows.
  EXPECT_EQ(readGoodsOutDetail(replyOf(Wire().i(0).bytes)).rowCount(), 1);
}

TEST_F(ReportReaders, RepliesThatBreakOffOrCountWrongAreRefused) {
  // Its leading integer reads as a negative count for the cross table; the goods reader refuses it
  // as well.
  const std::string disconnected = Wire().i(-2).t("Server disconnected.").bytes;
  struct Case {
    const char* name;
    std::string reply;
    // A plain function pointer; the capture-less lambdas below convert to it.
    ReportTable (*read)(const Reply&);
  };
  auto goods = [](const Reply& r) { return readGoodsMovement(r, ReportKind::goodsOut); };
  auto stock = [](const Reply& r) { return readStockAtBranch(r, false); };
  auto idle = [](const Reply& r) { return readWithoutMovement(r); };
  auto cross = [](const Reply& r) { return readCrossTable(r, ReportKind::goodsOutTable); };
  auto move = [](const Reply& r) { return readMovement(r); };
  auto detail = [](const Reply& r) { return readGoodsOutDetail(r); };
  // Each reply breaks one framing rule: no end marker, a cut inside a row or an integer, a text
  // where a number is needed, an empty reply, or a cross-table count of 0, below 0 or larger than
  // the reply holds.
  std::vector<Case> cases = {
      {"goods out without end marker", Wire().t("7").t("1").t("P").t("N").t("2").bytes, goods},
      {"goods out cut inside a row", Wire().t("7").t("1").bytes, goods},
      {"goods out amount no number", Wire().t("7").t("1").t("P").t("N").t("x").t("").bytes, goods},
      {"empty goods-out reply", "", goods},
      {"stock cut inside the quantity", Wire().t("b").t("P").bytes + "\x01\x02", stock},
      {"no movement cut", Wire().t("c").t("n").i(5).bytes, idle},
      {"cross table count 0", Wire().i(0).t("").bytes, cross},
      {"cross table negative count", disconnected, cross},
      {"cross table count beyond the reply", Wire().i(1000).t("ID").t("x").t("").bytes, cross},
      {"cross table row short", Wire().i(1).t("ID").t("a").t("b").bytes, cross},
      {"cross table without end marker",
       Wire().i(1).t("ID").t("n").t("a").t("b").t("c").t("d").bytes, cross},
      {"movement without balance", Wire().i(noon(2026, 1, 1)).t("k").t("n").i(1).i(0).bytes, move},
      {"movement cut", Wire().i(noon(2026, 1, 1)).t("k").bytes, move},
      {"detail without totals", Wire().i(noon(2026, 1, 1)).t("n").t("e").t("2").i(0).bytes, detail},
      {"goods out planted failure reply", disconnected, goods},
  };
  for (const Case& c : cases) {
    // The case name tells which reply was accepted by mistake.
    EXPECT_THROW(c.read(replyOf(c.reply)), BrokenReply) << c.name;
  }
}

// A report has at most a row per product of the largest chain (per movement
// of one product for the movement and detail reports): one row more, however
// short the rows, makes the reply broken, so no reply sizes the table beyond
// that.
TEST_F(ReportReaders, NoMoreRowsThanTheLargestChainHas) {
  const int32_t when = noon(2026, 1, 1);
  struct Case {
    const char* name;
    size_t most;
    std::function<std::string(size_t rows)> reply;
    std::function<ReportTable(const Reply&)> read;
  };
  auto repeated = [](const std::string& row, size_t rows) {
    std::string bytes;
    // Reserving once keeps the largest replies, kMostProducts rows, from reallocating as they
    // grow.
    bytes.reserve(row.size() * rows + 16);
    for (size_t n = 0; n < rows; ++n) bytes += row;
    return bytes;
  };
  auto rowOf = [](const auto& row) {
    PayloadWriter out;
    // writeRow frames one typed row the way the readers expect it.
    writeRow(row, out);
    return out.bytes();
  };
  // A lone NUL, the end marker of the list replies.
  const std::string end(1, '\0');
  const std::vector<Case> cases = {
      {"goods out", reply_limits::kMostProducts,
       [&](size_t n) { return repeated(rowOf(MovementSumRow{"1", "", "", "", "0"}), n) + end; },
       [](const Reply& r) { return readGoodsMovement(r, ReportKind::goodsOut); }},
      {"no movement", reply_limits::kMostProducts,
       [&](size_t n) { return repeated(rowOf(IdleRow{"c", "", 0, 0}), n) + end; }, readWithoutMovement},
      {"stock", reply_limits::kMostProducts,
       [&](size_t n) { return repeated(rowOf(StockRow{"b", "", 0, ""}), n) + end; },
       [](const Reply& r) { return readStockAtBranch(r, false); }},
      {"all stock", reply_limits::kMostProducts,
       [&](size_t n) { return repeated(rowOf(AllStockRow{"c", "", 0}), n) + end; }, readAllStock},
      {"cross table", reply_limits::kMostProducts,
       [&](size_t n) {
         const std::string row = Wire().t("1").t("").t("0").t("0").t("0").t("0").bytes;
         // Count 1 gives 6 cells per row; the title and footer rows are not data rows, so n
         // product rows give a dataRowCount of n.
         return Wire().i(1).bytes + row + repeated(row, n) + row + end;  // titles, products, footer
       },
       [](const Reply& r) { return readCrossTable(r, ReportKind::goodsOutTable); }},
      {"movement", reply_limits::kMostReportLines,
       [&](size_t n) { return repeated(rowOf(ProductMovementRow{when, "", "", 1}), n) + Wire().i(0).i(5).bytes; },
       readMovement},
      {"detail", reply_limits::kMostReportLines,
       [&](size_t n) {
         return repeated(rowOf(GoodsOutDetailRow{when, "", "", "1"}), n) + Wire().i(0).t("n").t("1").bytes;
       },
       readGoodsOutDetail},
  };
  for (const Case& c : cases) {
    // Exactly the limit is read in full, and one row more makes the whole reply fail.
    EXPECT_EQ(c.read(replyOf(c.reply(c.most))).dataRowCount(), int(c.most)) << c.name;
    EXPECT_THROW(c.read(replyOf(c.reply(c.most + 1))), BrokenReply) << c.name;
  }
}

TEST_F(ReportReaders, SortExportAndOrientationRules) {
  struct Case {
    ReportKind kind;
    int cols;
    std::vector<int> quantity;
  };
  // In the cross table every column after ID and name holds a quantity; each other kind has a
  // single quantity column.
  std::vector<Case> cases = {
      {ReportKind::goodsOut, 5, {4}},     {ReportKind::goodsIn, 5, {4}},  {ReportKind::withoutMovement, 4, {3}},
      {ReportKind::stock, 5, {2}},        {ReportKind::shortage, 5, {2}}, {ReportKind::goodsOutTable, 8, {2, 3, 4, 5, 6, 7}},
      {ReportKind::allStock, 3, {2}},     {ReportKind::detail, 4, {3}},
  };
  for (const Case& c : cases) {
    std::vector<int> found;
    for (int col = 0; col < c.cols; ++col) {
      if (isQuantityColumn(c.kind, col, c.cols)) found.push_back(col);
    }
    EXPECT_EQ(found, c.quantity) << int(c.kind);
  }
  // Commas and a decimal part are accepted, while empty text and NAN give no value.
  EXPECT_EQ(quantityValue("1,234"), 1234.0);
  EXPECT_EQ(quantityValue("-1,234.50"), -1234.5);
  EXPECT_EQ(quantityValue(""), std::nullopt);
  EXPECT_EQ(quantityValue("NAN"), std::nullopt);
  // Goods out sorts at column 4 but not 3, goods in and movement refuse even column 100, and
  // detail sorts at column 4.
  EXPECT_FALSE(sortAllowed(ReportKind::goodsOut, 3));
  EXPECT_TRUE(sortAllowed(ReportKind::goodsOut, 4));
  EXPECT_FALSE(sortAllowed(ReportKind::goodsIn, 100));
  EXPECT_FALSE(sortAllowed(ReportKind::movement, 100));
  EXPECT_TRUE(sortAllowed(ReportKind::detail, 4));

  // In these cases a width-1 ID column is left out of the export, while stock and detail keep
  // every column.
  EXPECT_EQ(exportedColumns(ReportKind::goodsOut, {1, 100, 100, 400, 80}), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(exportedColumns(ReportKind::stock, {100, 100, 50, 50, 350}), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(exportedColumns(ReportKind::goodsInTable, {1, 380, 50}), (std::vector<int>{1, 2}));
  EXPECT_EQ(exportedColumns(ReportKind::detail, {70, 100, 100, 100}), (std::vector<int>{0, 1, 2, 3}));

  // Landscape starts above a total width of 700: 702 and 731 turn, while 681 and exactly 700 stay
  // upright.
  EXPECT_FALSE(printsLandscape({1, 100, 100, 400, 80}));                // 681
  EXPECT_TRUE(printsLandscape({100, 100, 50, 50, 350, 52}));            // 702
  EXPECT_FALSE(printsLandscape({100, 300, 100, 100, 100, 0}));          // 700
  EXPECT_FALSE(printsLandscape({1, 380, 50, 50, 50, 50, 50, 50}));      // 2 branches: 681
  EXPECT_TRUE(printsLandscape({1, 380, 50, 50, 50, 50, 50, 50, 50}));   // 3 branches: 731
}

TEST_F(ReportReaders, CutOffDates) {
  struct Case {
    const char* text;
    bool valid;
    int year, month, day;
  };
  // The cases cover a leap day, an impossible day and month, a wrong separator, trailing text and
  // a three-digit month.
  std::vector<Case> cases = {
      {"2026/03/05", true, 2026, 3, 5},  {"2026/3/5", true, 2026, 3, 5},   {"2026/12/31 23:59", true, 2026, 12, 31},
      {"2024/02/29", true, 2024, 2, 29}, {"2026/02/30", false, 0, 0, 0},   {"2026/13/01", false, 0, 0, 0},
      {"2026-03-05", false, 0, 0, 0},    {"abc", false, 0, 0, 0},          {"", false, 0, 0, 0},
      {"2026/03/05x", false, 0, 0, 0},   {"2026/003/05", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<time_t> t = parseCutOffDate(c.text);
    ASSERT_EQ(t.has_value(), c.valid) << c.text;
    if (!t) continue;
    struct tm parts;
    localtime_r(&*t, &parts);
    EXPECT_EQ(parts.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(parts.tm_mon + 1, c.month) << c.text;
    EXPECT_EQ(parts.tm_mday, c.day) << c.text;
    // Every valid text parses to local midnight, even with a time such as 23:59.
    EXPECT_EQ(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, 0) << c.text;
  }
  // What the form shows parses back to the same day.
  time_t now = time(nullptr);
  // shortDateText() writes a form the parser accepts, and it lands on the same midnight.
  EXPECT_EQ(parseCutOffDate(shortDateText(now)), startOfDay(now));
  // endOfDay() is the day's last second, 86399 seconds after midnight.
  EXPECT_EQ(endOfDay(now) - startOfDay(now), 86399);
}

}  // namespace
}  // namespace varnel::reports
