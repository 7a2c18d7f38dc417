// The lines an editor keeps: where a look-up puts a product, what removal and
// saving do to the rows, and what is sent and totalled.
#include "client/models/document_lines.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"

namespace varnel {
namespace {

DocumentLines threeFreeRows() { return DocumentLines(3); }

TEST(DocumentLinesTest, ALookUpMergesIntoItsLineOrTakesTheFirstFreeRow) {
  DocumentLines lines = threeFreeRows();
  lines[1].barcode = "typed";  // a free row with text typed in it is still free
  auto first = lines.add(9, "B9", "P9", "Fig", 2);
  EXPECT_EQ(first.index, 0u);
  EXPECT_FALSE(first.merged);
  auto again = lines.add(9, "B9", "P9", "Fig", 3);
  EXPECT_TRUE(again.merged);
  EXPECT_EQ(lines[0].quantity, "5");
  auto other = lines.add(8, "B8", "P8", "Date", 1);
  EXPECT_EQ(other.index, 1u);
  EXPECT_EQ(lines[1].barcode, "B8");
  lines.add(7, "B7", "P7", "Plum", 1);
  auto appended = lines.add(6, "B6", "P6", "Pear", 1);
  EXPECT_TRUE(appended.appended);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.lineCount(), 4u);
}

TEST(DocumentLinesTest, AMergePastThirtyTwoBitsChangesNothing) {
  DocumentLines lines = threeFreeRows();
  lines.add(9, "B9", "P9", "Fig", 2147483647);
  EXPECT_THROW(lines.add(9, "B9", "P9", "Fig", 1), ConvertError);
  EXPECT_EQ(lines[0].quantity, "2147483647");
  EXPECT_EQ(lines.lineCount(), 1u);
}

TEST(DocumentLinesTest, RemovalKeepsTheRowCountAndSavingDropsWhatFollowsAGap) {
  DocumentLines lines = threeFreeRows();
  lines.add(9, "B9", "P9", "Fig", 1);
  lines.add(8, "B8", "P8", "Date", 2);
  lines.remove(0);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].productOid, 8);
  EXPECT_FALSE(lines[2].isLine());
  lines[2] = DocumentLine{7, "B7", "P7", "Plum", "4"};  // after a gap
  EXPECT_EQ(lines.lineCount(), 1u);
  ASSERT_EQ(lines.items().size(), 1u);
  EXPECT_EQ(lines.items()[0].product, 8);
  lines.cutAtFirstFree();
  EXPECT_EQ(lines.size(), 1u);
}

TEST(DocumentLinesTest, TotalsAndItemsReadTheQuantitiesAsTheRequestDoes) {
  DocumentLines lines(3);
  lines[0] = DocumentLine{9, "", "", "", "1,250"};
  lines[1] = DocumentLine{8, "", "", "", "3.9"};
  lines[2].quantity = "2";  // a free row: counted by the transfer's total only
  std::vector<DocumentItem> items = lines.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].quantity, 1250);
  EXPECT_EQ(items[1].quantity, 3);  // cut toward zero
  EXPECT_DOUBLE_EQ(lines.total(true), 1255.9);
  EXPECT_DOUBLE_EQ(lines.total(false), 1253);  // whole numbers over the lines: "3.9" counts 3
  lines[1].quantity = "x";
  EXPECT_THROW(lines.total(false), ConvertError);
  EXPECT_THROW(lines.items(), ConvertError);
}

// Once stored, the lines show what was sent and what a stored line shows: a
// typed "2.7" left as 2, so both totals agree with the server.
TEST(DocumentLinesTest, KeptAsSentTheLinesHoldWhatTheServerStored) {
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{"2.7", "2"}, {"-3.9", "-3"}, {"1000.5", "1,000"}, {"1,250", "1,250"}, {"", "0"}};
  DocumentLines lines(std::size(cases) + 1);
  int32_t oid = 1;
  for (size_t i = 0; i < std::size(cases); ++i) lines[i] = DocumentLine{oid++, "", "", "", cases[i].typed};
  lines[std::size(cases)].quantity = "4.5";  // a free row is not sent and stays as typed
  const std::vector<DocumentItem> sent = lines.items();
  lines.keepAsSent();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i].quantity, cases[i].shown) << cases[i].typed;
  EXPECT_EQ(lines[std::size(cases)].quantity, "4.5");
  ASSERT_EQ(lines.items().size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(lines.items()[i].quantity, sent[i].quantity);
  EXPECT_DOUBLE_EQ(lines.total(false), 2 - 3 + 1000 + 1250);

  lines[0].quantity = "5.5";
  lines[1].quantity = "x";
  EXPECT_THROW(lines.keepAsSent(), ConvertError);
  EXPECT_EQ(lines[0].quantity, "5.5");  // nothing changed
}

}  // namespace
}  // namespace varnel
