/*
 * Writes and reads each list row as its fields in a fixed wire order, texts and 32-bit ints alike,
 * through the payload writer and reader. Each reader must take its fields in exactly the order its
 * writer puts them, or every later field in the payload shifts. Rows that begin with a text end at
 * an empty text, which writeEndMarker emits, and their readers test that first field and return
 * false on it. Master and employee rows begin with an int and are counted in front instead.
 */
#include "protocol/list_rows.h"

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"

namespace varnel {

// An empty text can mark the end only because every row it ends begins with a non-empty text; a
// row written with an empty first text would be read as the end.
void writeEndMarker(PayloadWriter& out) { out.putText(""); }

void writeRow(const MasterRow& r, PayloadWriter& out) {
  out.putInt(r.oid);
  out.putText(r.id);
  out.putText(r.name);
}

// Nothing marks the end of these rows: the caller reads exactly the count that came before them.
void readRow(MasterRow& r, PayloadReader& in) {
  r.oid = in.getInt();
  r.id = in.getText();
  r.name = in.getText();
}

// The branch name sits between id and name, and readRow below takes them in that same order.
void writeRow(const EmployeeRow& r, PayloadWriter& out) {
  out.putInt(r.oid);
  out.putText(r.id);
  out.putText(r.branchName);
  out.putText(r.name);
}

void readRow(EmployeeRow& r, PayloadReader& in) {
  r.oid = in.getInt();
  r.id = in.getText();
  r.branchName = in.getText();
  r.name = in.getText();
}

// The oid goes as text here, not as an int, so the reader can tell a row from the end marker by
// its first field.
void writeRow(const ProductRow& r, PayloadWriter& out) {
  out.putText(r.oid);
  out.putText(r.barcode);
  out.putText(r.id);
  out.putText(r.name);
  out.putText(r.stock);
}

bool readRow(ProductRow& r, PayloadReader& in) {
  r.oid = in.getText();
  // An empty first text means the end marker was read: the row's other fields keep their old
  // values and nothing more is read. Otherwise the remaining four texts follow.
  if (*r.oid == '\0') return false;
  r.barcode = in.getText();
  r.id = in.getText();
  r.name = in.getText();
  r.stock = in.getText();
  return true;
}

void writeRow(const DocumentRow& r, PayloadWriter& out) {
  out.putText(r.oid);
  out.putInt(r.transDate);
  out.putText(r.number);
  out.putText(r.mark);
  out.putText(r.amount);
}

bool readRow(DocumentRow& r, PayloadReader& in) {
  r.oid = in.getText();
  if (*r.oid == '\0') return false;
  // transDate is the one int in this row, and it comes right after the oid text.
  r.transDate = in.getInt();
  r.number = in.getText();
  r.mark = in.getText();
  r.amount = in.getText();
  return true;
}

void writeRow(const TransferRow& r, PayloadWriter& out) {
  out.putText(r.oid);
  out.putInt(r.transDate);
  out.putText(r.number);
  out.putText(r.fromName);
  out.putText(r.toName);
  out.putText(r.mark);
  out.putText(r.amount);
}

bool readRow(TransferRow& r, PayloadReader& in) {
  r.oid = in.getText();
  if (*r.oid == '\0') return false;
  r.transDate = in.getInt();
  r.number = in.getText();
  r.fromName = in.getText();
  r.toName = in.getText();
  r.mark = in.getText();
  r.amount = in.getText();
  return true;
}

void writeRow(const CorrectionRow& r, PayloadWriter& out) {
  out.putText(r.oid);
  out.putInt(r.transDate);
  out.putText(r.branchName);
  out.putText(r.productId);
  out.putText(r.productName);
  out.putText(r.mark);
  out.putText(r.amount);
}

bool readRow(CorrectionRow& r, PayloadReader& in) {
  r.oid = in.getText();
  if (*r.oid == '\0') return false;
  r.transDate = in.getInt();
  r.branchName = in.getText();
  r.productId = in.getText();
  r.productName = in.getText();
  r.mark = in.getText();
  r.amount = in.getText();
  return true;
}

void writeRow(const ItemLineRow& r, PayloadWriter& out) {
  out.putText(r.productOid);
  out.putText(r.barcode);
  out.putText(r.productId);
  out.putText(r.productName);
  out.putText(r.amount);
}

bool readRow(ItemLineRow& r, PayloadReader& in) {
  r.productOid = in.getText();
  if (*r.productOid == '\0') return false;
  r.barcode = in.getText();
  r.productId = in.getText();
  r.productName = in.getText();
  r.amount = in.getText();
  return true;
}

// These are the same fields as writeRow for ItemLineRow, but with the amount before the name;
// transfer lines must be read with readTransferLineRow, or the name and amount swap.
void writeTransferLineRow(const ItemLineRow& r, PayloadWriter& out) {
  out.putText(r.productOid);
  out.putText(r.barcode);
  out.putText(r.productId);
  out.putText(r.amount);
  out.putText(r.productName);
}

bool readTransferLineRow(ItemLineRow& r, PayloadReader& in) {
  r.productOid = in.getText();
  if (*r.productOid == '\0') return false;
  r.barcode = in.getText();
  r.productId = in.getText();
  r.amount = in.getText();
  r.productName = in.getText();
  return true;
}

void writeRow(const MessageRow& r, PayloadWriter& out) {
  out.putText(r.oid);
  out.putInt(r.transDate);
  out.putText(r.fromName);
  out.putText(r.toName);
  out.putText(r.firstLine);
}

// In the EmpMsg reply the message rows come first and the online rows after, each list closed by
// its own marker. Reading messages until false and then online rows until false takes in both
// lists.
bool readRow(MessageRow& r, PayloadReader& in) {
  r.oid = in.getText();
  if (*r.oid == '\0') return false;
  r.transDate = in.getInt();
  r.fromName = in.getText();
  r.toName = in.getText();
  r.firstLine = in.getText();
  return true;
}

void writeRow(const OnlineRow& r, PayloadWriter& out) {
  out.putText(r.employeeOid);
  out.putText(r.name);
}

bool readRow(OnlineRow& r, PayloadReader& in) {
  r.employeeOid = in.getText();
  // The employee oid comes first as text, so online rows end at the same kind of marker.
  if (*r.employeeOid == '\0') return false;
  r.name = in.getText();
  return true;
}

}  // namespace varnel
