// List and report rows: each writer's bytes (the server's) read back by its
// reader (the client's), the readers stop at the end marker, also where a
// row's first text may be empty, and refuse a row cut short.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout_check.h"
#include "protocol/list_rows.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel;
using varnel::test::checkLayout;
using varnel::test::kBig5WithBackslash;
using varnel::test::LayoutCase;
using varnel::test::rowCase;
using varnel::test::Wire;

// There are two end markers. An empty text ends rows that lead with a text, and a zero int ends
// rows that lead with an int date.
const std::string kTextMarker = Wire().t("").bytes;
const std::string kZeroMarker = Wire().i(0).bytes;

// Every layout of list_rows.h with a sample whose fields all differ, in the
// order of the layout table there.
std::vector<LayoutCase> listRowCases() {
  // MasterRow and EmployeeRow are counted rows with no marker, and every other layout ends at
  // kTextMarker. TransferLineRow reuses ItemLineRow with its own writer and reader, which send the
  // amount before the name.
  return {
      rowCase("MasterRow", MasterRow{-7, "B1", kBig5WithBackslash}, Wire().i(-7).t("B1").t(kBig5WithBackslash).bytes),
      rowCase("EmployeeRow", EmployeeRow{12, "E01", "North", kBig5WithBackslash},
              Wire().i(12).t("E01").t("North").t(kBig5WithBackslash).bytes),
      rowCase("ProductRow", ProductRow{"41", "4710001", "P-1", kBig5WithBackslash, "-3"},
              Wire().t("41").t("4710001").t("P-1").t(kBig5WithBackslash).t("-3").bytes, kTextMarker),
      rowCase("DocumentRow", DocumentRow{"31", 1700000000, "PA12", "§_", "1,250"},
              Wire().t("31").i(1700000000).t("PA12").t("§_").t("1,250").bytes, kTextMarker),
      rowCase("TransferRow", TransferRow{"32", -1, "TA3", "North", kBig5WithBackslash, "¬O", "12"},
              Wire().t("32").i(-1).t("TA3").t("North").t(kBig5WithBackslash).t("¬O").t("12").bytes, kTextMarker),
      rowCase("CorrectionRow", CorrectionRow{"33", 1690000000, "South", "P-9", kBig5WithBackslash, "§_", "-40"},
              Wire().t("33").i(1690000000).t("South").t("P-9").t(kBig5WithBackslash).t("§_").t("-40").bytes,
              kTextMarker),
      rowCase("ItemLineRow", ItemLineRow{"7", "471", "P-1", kBig5WithBackslash, "2,000"},
              Wire().t("7").t("471").t("P-1").t(kBig5WithBackslash).t("2,000").bytes, kTextMarker),
      rowCase(
          "TransferLineRow", ItemLineRow{"8", "472", "P-2", kBig5WithBackslash, "-5"},
          Wire().t("8").t("472").t("P-2").t("-5").t(kBig5WithBackslash).bytes, kTextMarker,
          [](const ItemLineRow& r, PayloadWriter& out) { writeTransferLineRow(r, out); },
          [](ItemLineRow& r, PayloadReader& in) { return readTransferLineRow(r, in); }),
      rowCase("MessageRow", MessageRow{"55", 1700000100, "ADMIN", kBig5WithBackslash, "first line\n"},
              Wire().t("55").i(1700000100).t("ADMIN").t(kBig5WithBackslash).t("first line\n").bytes, kTextMarker),
      rowCase("OnlineRow", OnlineRow{"3", kBig5WithBackslash}, Wire().t("3").t(kBig5WithBackslash).bytes, kTextMarker),
  };
}

// Every layout of report_rows.h likewise.
std::vector<LayoutCase> reportRowCases() {
  // Three branches give 3 + 5 = 8 texts, as readCrossTableRow takes with a branch count of 3.
  const std::vector<std::string> crossRow = {"41", kBig5WithBackslash, "3", "-1", "2", "9", "7", "0"};
  return {
      rowCase("MovementSumRow", MovementSumRow{"41", "4710001", "P-1", kBig5WithBackslash, "1,250"},
              Wire().t("41").t("4710001").t("P-1").t(kBig5WithBackslash).t("1,250").bytes, kTextMarker),
      rowCase("StockRow", StockRow{"4710001", "P-1", -4, kBig5WithBackslash},
              Wire().t("4710001").t("P-1").i(-4).t(kBig5WithBackslash).bytes, kTextMarker),
      rowCase("IdleRow", IdleRow{"Drinks", kBig5WithBackslash, 1700000000, 6},
              Wire().t("Drinks").t(kBig5WithBackslash).i(1700000000).i(6).bytes, kTextMarker),
      rowCase("ProductMovementRow", ProductMovementRow{1700000000, "¥X³f", "SA3", -2},
              Wire().i(1700000000).t("¥X³f").t("SA3").i(-2).bytes, kZeroMarker),
      rowCase("GoodsOutDetailRow", GoodsOutDetailRow{-1, "SA4", kBig5WithBackslash, "3,000"},
              Wire().i(-1).t("SA4").t(kBig5WithBackslash).t("3,000").bytes, kZeroMarker),
      rowCase("AllStockRow", AllStockRow{"Drinks", kBig5WithBackslash, 2147483647},
              Wire().t("Drinks").t(kBig5WithBackslash).i(2147483647).bytes, kTextMarker),
      // Three branches: nb = 4 and rows of nb + 5 texts.
      rowCase(
          "CrossTableRow", crossRow,
          Wire().t("41").t(kBig5WithBackslash).t("3").t("-1").t("2").t("9").t("7").t("0").bytes,
          kTextMarker, [](const std::vector<std::string>& cells, PayloadWriter& out) { writeCrossTableRow(cells, out); },
          [](std::vector<std::string>& cells, PayloadReader& in) {
            // Cells come back as C strings and are copied into the vector only when a row was
            // read. At the marker the target stays as it was, which the unchanged rewrite then
            // shows.
            std::vector<const char*> read;
            bool more = readCrossTableRow(read, 3, in);
            if (more) cells.assign(read.begin(), read.end());
            return more;
          }),
  };
}

// Each case checks the writer's exact bytes, the read back and rewritten again, the stop at the
// marker where there is one, and the refusal of every cut.
TEST(ListRows, EveryRowReadsBackWhatTheServerWrote) {
  for (const LayoutCase& c : listRowCases()) checkLayout(c);
}

// This check is the same as for the list rows.
TEST(ReportRows, EveryRowReadsBackWhatTheServerWrote) {
  for (const LayoutCase& c : reportRowCases()) checkLayout(c);
}

// Counted rows have no marker, so getCount bounds their count by these sizes. An empty row is the
// least one.
TEST(ListRows, CountedRowsTakeAtLeastTheirStatedBytes) {
  PayloadWriter master, employee;
  writeRow(MasterRow{}, master);
  writeRow(EmployeeRow{}, employee);
  EXPECT_EQ(master.size(), kMasterRowWireSize);
  EXPECT_EQ(employee.size(), kEmployeeRowWireSize);
}

// A page is a leading count, the rows, then writeEndMarker. readRow answers false at the marker
// and consumes it, so the reader ends at the end of the payload.
TEST(ListRows, APageOfDocumentsEndsAtTheMarker) {
  PayloadWriter out;
  out.putInt(2);
  writeRow(DocumentRow{"31", 1700000000, "PA12", "\xa7\x5f", "1,250"}, out);
  writeRow(DocumentRow{"30", 1690000000, "PA11", "\xac\x4f", "-3"}, out);
  writeEndMarker(out);
  PayloadReader in(out.data(), out.size());
  EXPECT_EQ(in.getInt(), 2);
  std::vector<std::string> numbers;
  DocumentRow row;
  while (readRow(row, in)) numbers.push_back(row.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"PA12", "PA11"}));
  EXPECT_TRUE(in.atEnd());
}

// Both writers give the same 19 bytes (2+4+4+7+2) with the amount and the name swapped. A transfer
// line must be read with readTransferLineRow, or those two fields come back crossed.
TEST(ListRows, TransferLinesPutTheAmountBeforeTheName) {
  ItemLineRow line{"7", "471", "P-1", "Widget", "2"};
  PayloadWriter goods, transfer;
  writeRow(line, goods);
  writeTransferLineRow(line, transfer);
  EXPECT_EQ(goods.bytes(), std::string("7\0" "471\0" "P-1\0" "Widget\0" "2\0", 19));
  EXPECT_EQ(transfer.bytes(), std::string("7\0" "471\0" "P-1\0" "2\0" "Widget\0", 19));
  PayloadReader in(transfer.data(), transfer.size());
  ItemLineRow back;
  ASSERT_TRUE(readTransferLineRow(back, in));
  EXPECT_STREQ(back.productName, "Widget");
  EXPECT_STREQ(back.amount, "2");
}

// The first stock row leads with an empty barcode, yet the reader takes it as a row and does not
// stop there.
TEST(ReportRows, AStockRowWithoutBarcodeIsNotTheEndMarker) {
  PayloadWriter out;
  writeRow(StockRow{"", "P-1", 4, "Widget"}, out);
  writeRow(StockRow{"471", "P-2", 9, "Gadget"}, out);
  writeEndMarker(out);
  PayloadReader in(out.data(), out.size());
  std::vector<std::string> ids;
  StockRow row;
  while (readRow(row, in)) ids.push_back(row.productId);
  EXPECT_EQ(ids, (std::vector<std::string>{"P-1", "P-2"}));
  EXPECT_TRUE(in.atEnd());
}

// A report row whose first text is empty (a product without a category or a
// barcode) goes as one blank, so the reader never takes it for the marker.
TEST(ReportRows, ARowWithAnEmptyFirstTextIsNotTheEndMarker) {
  // Each case writes one row with an empty first text, then the marker. The read must give a row
  // whose first text is a single blank, then answer false at the marker.
  const struct {
    const char* name;
    std::function<void(PayloadWriter&)> writeEmptyLed;
    std::function<bool(PayloadReader&, std::string&)> read;  // the first text of the row read
  } cases[] = {
      {"MovementSumRow", [](PayloadWriter& out) { writeRow(MovementSumRow{"", "b", "P-1", "n", "1"}, out); },
       [](PayloadReader& in, std::string& first) {
         MovementSumRow row;
         bool more = readRow(row, in);
         first = row.productOid;
         return more;
       }},
      {"IdleRow", [](PayloadWriter& out) { writeRow(IdleRow{"", "n", 0, 1}, out); },
       [](PayloadReader& in, std::string& first) {
         IdleRow row;
         bool more = readRow(row, in);
         first = row.categoryName;
         return more;
       }},
      {"AllStockRow", [](PayloadWriter& out) { writeRow(AllStockRow{"", "n", 1}, out); },
       [](PayloadReader& in, std::string& first) {
         AllStockRow row;
         bool more = readRow(row, in);
         first = row.categoryName;
         return more;
       }},
      {"CrossTableRow",
       [](PayloadWriter& out) {
         // Two branches take 2 + 5 = 7 cells.
         const std::vector<std::string> cells = {"", "n", "1", "1", "1", "0", "0"};  // nb = 2
         writeCrossTableRow(cells, out);
       },
       [](PayloadReader& in, std::string& first) {
         std::vector<const char*> cells;
         bool more = readCrossTableRow(cells, 2, in);
         // cells[0] is read only when a row came back, since at the marker nothing is assigned.
         if (more) first = cells[0];
         return more;
       }},
  };
  // Each case gets a fresh writer and reader, so a failure in one case cannot shift the bytes of
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadWriter out;
    c.writeEmptyLed(out);
    writeEndMarker(out);
    PayloadReader in(out.data(), out.size());
    std::string first;
    ASSERT_TRUE(c.read(in, first));
    EXPECT_EQ(first, " ");
    EXPECT_FALSE(c.read(in, first));
    EXPECT_TRUE(in.atEnd());
  }
}

// A movement list leads each row with a date, so its marker is a zero int. After the marker comes
// the stock figure, which the caller reads itself.
TEST(ReportRows, ProductMovementsEndWithZeroAndTheStock) {
  PayloadWriter out;
  writeRow(ProductMovementRow{1700000000, "\xa5\x58\xb3\x66", "SA3", -2}, out);
  // The zero is written by hand here, and the stock int follows it.
  out.putInt(0);
  out.putInt(41);
  PayloadReader in(out.data(), out.size());
  ProductMovementRow row;
  ASSERT_TRUE(readRow(row, in));
  EXPECT_EQ(row.quantity, -2);
  // readRow consumes the zero marker, which leaves the stock int as the next read.
  EXPECT_FALSE(readRow(row, in));
  EXPECT_EQ(in.getInt(), 41);
}

// The branch count passed in sets how many texts a row takes. With 3, all eight written texts form
// one row, and the marker then ends the table.
TEST(ReportRows, CrossTableRowsHaveFiveTextsMoreThanBranches) {
  PayloadWriter out;
  for (const char* cell : {"ID", "n", "A", "B", "t", "s", "x", "y"}) out.putText(cell);
  writeEndMarker(out);
  PayloadReader in(out.data(), out.size());
  std::vector<const char*> cells;
  ASSERT_TRUE(readCrossTableRow(cells, 3, in));
  EXPECT_EQ(cells.size(), 8u);
  EXPECT_FALSE(readCrossTableRow(cells, 3, in));
  EXPECT_TRUE(in.atEnd());
}

}  // namespace
