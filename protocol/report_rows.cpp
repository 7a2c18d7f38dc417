#include "protocol/report_rows.h"

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"

namespace varnel {

namespace {

// A reader built to the report layouts stops at a row whose first text is
// empty: that is the end marker. A row that would lead with an empty text (a
// product without a barcode or a category) sends one blank instead, which
// shows as the same empty cell and ends nothing.
const char* leadingText(const char* text) { return *text != '\0' ? text : " "; }

}  // namespace

void writeRow(const MovementSumRow& r, PayloadWriter& out) {
  out.putText(leadingText(r.productOid));
  out.putText(r.barcode);
  out.putText(r.productId);
  out.putText(r.productName);
  out.putText(r.amount);
}

bool readRow(MovementSumRow& r, PayloadReader& in) {
  r.productOid = in.getText();
  if (*r.productOid == '\0') return false;
  r.barcode = in.getText();
  r.productId = in.getText();
  r.productName = in.getText();
  r.amount = in.getText();
  return true;
}

void writeRow(const StockRow& r, PayloadWriter& out) {
  out.putText(leadingText(r.barcode));
  out.putText(r.productId);
  out.putInt(r.quantity);
  out.putText(r.productName);
}

// A product may have an empty barcode, so the marker is told by its id: the
// end marker is the empty text where a row's barcode would be, and a row
// always has a product id after it.
bool readRow(StockRow& r, PayloadReader& in) {
  r.barcode = in.getText();
  if (*r.barcode == '\0' && in.atEnd()) return false;
  r.productId = in.getText();
  r.quantity = in.getInt();
  r.productName = in.getText();
  return true;
}

void writeRow(const IdleRow& r, PayloadWriter& out) {
  out.putText(leadingText(r.categoryName));
  out.putText(r.productName);
  out.putInt(r.lastMovement);
  out.putInt(r.quantity);
}

bool readRow(IdleRow& r, PayloadReader& in) {
  r.categoryName = in.getText();
  if (*r.categoryName == '\0' && in.atEnd()) return false;
  r.productName = in.getText();
  r.lastMovement = in.getInt();
  r.quantity = in.getInt();
  return true;
}

void writeRow(const ProductMovementRow& r, PayloadWriter& out) {
  out.putInt(r.transDate);
  out.putText(r.kind);
  out.putText(r.number);
  out.putInt(r.quantity);
}

bool readRow(ProductMovementRow& r, PayloadReader& in) {
  r.transDate = in.getInt();
  if (r.transDate == 0) return false;
  r.kind = in.getText();
  r.number = in.getText();
  r.quantity = in.getInt();
  return true;
}

void writeRow(const GoodsOutDetailRow& r, PayloadWriter& out) {
  out.putInt(r.transDate);
  out.putText(r.number);
  out.putText(r.employeeName);
  out.putText(r.amount);
}

bool readRow(GoodsOutDetailRow& r, PayloadReader& in) {
  r.transDate = in.getInt();
  if (r.transDate == 0) return false;
  r.number = in.getText();
  r.employeeName = in.getText();
  r.amount = in.getText();
  return true;
}

void writeRow(const AllStockRow& r, PayloadWriter& out) {
  out.putText(leadingText(r.categoryName));
  out.putText(r.productName);
  out.putInt(r.quantity);
}

bool readRow(AllStockRow& r, PayloadReader& in) {
  r.categoryName = in.getText();
  if (*r.categoryName == '\0' && in.atEnd()) return false;
  r.productName = in.getText();
  r.quantity = in.getInt();
  return true;
}

void writeCrossTableRow(std::span<const std::string> cells, PayloadWriter& out) {
  for (size_t i = 0; i < cells.size(); i++) out.putText(i == 0 ? leadingText(cells[i].c_str()) : cells[i].c_str());
}

bool readCrossTableRow(std::vector<const char*>& cells, int32_t nb, PayloadReader& in) {
  if (nb < 1) throw ProtocolError("cross table without a total row");
  const char* first = in.getText();
  if (*first == '\0') return false;
  cells.assign(1, first);
  for (int32_t i = 1; i < nb + 5; i++) cells.push_back(in.getText());
  return true;
}

}  // namespace varnel
