// The product list's search condition and the barcode reader's file, as data.
#include <gtest/gtest.h>

#include "client/models/barcode_reader_file.h"
#include "client/models/product_search.h"

namespace varnel {
namespace {

TEST(ProductSearchCondition, FirstNonEmptyInputDecidesAndIsQuoted) {
  struct Case {
    ProductSearchInputs inputs;
    const char* condition;
  };
  // Each case gives barcode, id, name, a number and a category. A blank-only barcode counts as
  // empty and the id is trimmed. A barcode is matched exactly with '=', while id and name use LIKE
  // with % on both sides. With 0 and "ALL" the condition is empty.
  const Case cases[] = {
      {{"B1", "P", "N", 2, "TOOLS"}, "barcode='B1'"},
      {{"  ", " P1 ", "N", 2, "TOOLS"}, "id like '%P1%'"},
      {{"", "", "O'NEIL", 0, ""}, "name like '%O''NEIL%'"},
      {{"", "", "", 2, "A'B"}, "category.name='A''B'"},
      {{"", "", "", 0, "ALL"}, ""},
      {{"X'", "", "", 0, ""}, "barcode='X'''"},
      {{"", "5%_", "", 0, ""}, "id like '%5%_%'"},
  };
  for (const Case& c : cases) EXPECT_EQ(productSearchCondition(c.inputs), c.condition);
}

TEST(ReaderFile, ReadingsEndWithCarriageReturns) {
  // Only records ending in a carriage return are read, so the final "C3,2" without one is dropped.
  auto readings = parseReaderFile("A1,3\r\nB2,1\r\nC3,2");
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].barcode, "A1");
  EXPECT_EQ(readings[0].quantity, "3");
  EXPECT_EQ(readings[1].barcode, "B2");
  EXPECT_EQ(readings[1].quantity, "1");

  // Line feeds are discarded rather than ending a record, so "X\n9,1\n2\r" joins into barcode X9
  // with quantity 12. A lone comma gives an empty barcode, and a record without a comma has no
  // quantity.
  readings = parseReaderFile("\nX\n9,1\n2\r,\rNOQTY\r");
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[0].barcode, "X9");
  EXPECT_EQ(readings[0].quantity, "12");
  EXPECT_EQ(readings[1].barcode, "");
  EXPECT_EQ(readings[2].barcode, "NOQTY");
  EXPECT_EQ(readings[2].quantity, "");
  // Empty input gives no readings.
  EXPECT_TRUE(parseReaderFile("").empty());
}

}  // namespace
}  // namespace varnel
