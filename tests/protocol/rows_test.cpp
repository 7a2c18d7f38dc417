// List and report rows: each writer's bytes read back by its reader, and the
// readers stop at the end marker, also where a row's first text may be empty.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/list_rows.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel;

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

TEST(ReportRows, ProductMovementsEndWithZeroAndTheStock) {
  PayloadWriter out;
  writeRow(ProductMovementRow{1700000000, "\xa5\x58\xb3\x66", "SA3", -2}, out);
  out.putInt(0);
  out.putInt(41);
  PayloadReader in(out.data(), out.size());
  ProductMovementRow row;
  ASSERT_TRUE(readRow(row, in));
  EXPECT_EQ(row.quantity, -2);
  EXPECT_FALSE(readRow(row, in));
  EXPECT_EQ(in.getInt(), 41);
}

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
