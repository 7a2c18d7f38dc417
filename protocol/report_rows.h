#pragma once
// The rows of the report request (code 10), one layout per report, each with
// its writer (server) and reader (client). A report reply has no status word;
// every report ends with its own end marker. Encodings as in
// payload_writer.h; "amount" is a quantity as users read it ("1,250", "-3").
//
// Parameters after the kind, and reply, in wire order:
//   "B_SO", "B_PO"        i branch, i from, i to
//       MovementSumRow per product with goods moved (by name); t ""
//   "B_STOCK"             i branch
//       StockRow per product with stock there (quantity = its stock); t ""
//   "B_LACK"              i branch
//       StockRow per product below its minimum (quantity = what is missing); t ""
//   "B_NOACTION", "B_NOSALE"  i branch, i since (stamp)
//       IdleRow per product in stock there without movement since; t ""
//   "B_PRODUCT"           i product, i branch, i from, i to
//       ProductMovementRow per movement; then i 0, i stock at the branch now
//       (an unknown product or branch: i 0, i 0 alone)
//   "PO_Q", "SO_Q"        i from, i to
//       i nb (branches + 1); rows of nb + 5 texts each: the header ("ID",
//       貨品名稱, every branch's name, 總數, 存量, 多出, 缺少), one row per
//       product with goods (oid text, name, amount per branch, total, stock,
//       excess, shortage), the footer ("ID", 總數 (n):, the same sums);
//       then t ""   (readCrossTableRow)
//   "SO_PRODUCT"          i from, i to, t branch name, t product oid text
//       GoodsOutDetailRow per goods-out document; then i 0, t row count as
//       decimal text, t amount of the total   (unknown branch or product: i 0)
//   "STOCK"               (nothing)
//       one zlib stream of: AllStockRow per product with stock; t ""
//
// Readers of rows that end at a marker return false when they meet it
// (having read it). Texts point into the payload the reader reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnel {

class PayloadReader;
class PayloadWriter;

// t product oid text, t barcode, t product id, t product name, t amount.
struct MovementSumRow {
  const char* productOid = "";
  const char* barcode = "";
  const char* productId = "";
  const char* productName = "";
  const char* amount = "";
};

// t barcode, t product id, i quantity, t product name.
struct StockRow {
  const char* barcode = "";
  const char* productId = "";
  int32_t quantity = 0;
  const char* productName = "";
};

// t category name, t product name, i last movement (stamp, 0 for never),
// i stock at the branch.
struct IdleRow {
  const char* categoryName = "";
  const char* productName = "";
  int32_t lastMovement = 0;
  int32_t quantity = 0;
};

// i transDate (never 0), t movement kind, t document number, i signed
// quantity.
struct ProductMovementRow {
  int32_t transDate = 0;
  const char* kind = "";
  const char* number = "";
  int32_t quantity = 0;
};

// i transDate (never 0), t number, t employee name, t amount.
struct GoodsOutDetailRow {
  int32_t transDate = 0;
  const char* number = "";
  const char* employeeName = "";
  const char* amount = "";
};

// t category name, t product name, i total quantity.
struct AllStockRow {
  const char* categoryName = "";
  const char* productName = "";
  int32_t quantity = 0;
};

void writeRow(const MovementSumRow& r, PayloadWriter& out);
void writeRow(const StockRow& r, PayloadWriter& out);
void writeRow(const IdleRow& r, PayloadWriter& out);
void writeRow(const ProductMovementRow& r, PayloadWriter& out);
void writeRow(const GoodsOutDetailRow& r, PayloadWriter& out);
void writeRow(const AllStockRow& r, PayloadWriter& out);
// One cross-table row, its cells in order (nb + 5 of them).
void writeCrossTableRow(std::span<const std::string> cells, PayloadWriter& out);

bool readRow(MovementSumRow& r, PayloadReader& in);
bool readRow(StockRow& r, PayloadReader& in);
bool readRow(IdleRow& r, PayloadReader& in);
// False at the i 0 that ends the movements (the stock follows it).
bool readRow(ProductMovementRow& r, PayloadReader& in);
// False at the i 0 that ends the documents (count and total follow it).
bool readRow(GoodsOutDetailRow& r, PayloadReader& in);
bool readRow(AllStockRow& r, PayloadReader& in);
// One cross-table row of nb + 5 texts into cells; false at the end marker.
bool readCrossTableRow(std::vector<const char*>& cells, int32_t nb, PayloadReader& in);

}  // namespace varnel
