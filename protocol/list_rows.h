#pragma once
// The rows of the list request (code 9), one layout per kind, each with its
// writer (server) and reader (client). Encodings as in payload_writer.h;
// "oid text" is an object id as decimal text, "amount" a quantity formatted
// as users read it ("1,250", "-3"), "mark" is 是 for a voided document and
// 否 otherwise (Big5).
//
// Request after the kind, and reply, in wire order:
//   "Branch", "ProductCategory"   (nothing)
//       i count; count x MasterRow (no end marker; categories in code order)
//   "Employee"                    t condition
//       i count; count x EmployeeRow; t ""
//   "Product"                     i branch selector S (0 total, S or -S the
//                                 branch), t condition, i start
//       i count of all pages; one page of ProductRow; t ""
//   "PO", "SO"                    i from, i to, t condition, i start
//       i count; one page of DocumentRow (newest first); t ""
//   "Shift"                       same request
//       i count; one page of TransferRow; t ""
//   "Stock"                       same request
//       i count; one page of CorrectionRow; t ""
//   "PItem", "SItem"              i document oid
//       ItemLineRow per line; t ""
//   "ShItem"                      i document oid
//       TransferLineRow per line; t ""
//   "EmpMsg"                      i selector X (> 0: with the messages to
//                                 everybody), i from, i to, t condition, i start
//       i count; one page of MessageRow; t ""; OnlineRow per logged-in
//       employee; t ""   (an unknown employee: i 0 alone)
//   any other kind: t "" alone
//
// Rows that begin with a text end at the marker t "": their readers return
// false when they meet it (having read it) and true after a whole row. Texts
// point into the payload the reader reads.

#include <cstddef>
#include <cstdint>

namespace varnel {

class PayloadReader;
class PayloadWriter;

// The most rows one page of a paged kind carries: the server's rows per page
// ("每次列表傳送數量", 25 by default) is set within this, and the client's
// page caps hold this many rows with every text at its bound.
inline constexpr int kMostPageRows = 100;

// The mark of a document row (UTF-8 here; Big5 on the wire, through big5()).
inline constexpr const char* kVoidedMark = "是";
inline constexpr const char* kActiveMark = "否";

// Branch and category lists: i oid, t id, t name.
struct MasterRow {
  int32_t oid = 0;
  const char* id = "";
  const char* name = "";
};

// Employee list: i oid, t id, t branch name (所有 for every branch), t name.
struct EmployeeRow {
  int32_t oid = 0;
  const char* id = "";
  const char* branchName = "";
  const char* name = "";
};

// Product list: t oid text, t barcode, t id, t name, t stock (decimal text of
// the total or of the branch's line, 0 when it has none).
struct ProductRow {
  const char* oid = "";
  const char* barcode = "";
  const char* id = "";
  const char* name = "";
  const char* stock = "";
};

// Goods-in and goods-out lists: t oid text, i transDate, t number, t mark,
// t amount (sum of the lines).
struct DocumentRow {
  const char* oid = "";
  int32_t transDate = -1;
  const char* number = "";
  const char* mark = "";
  const char* amount = "";
};

// Transfer list: t oid text, i transDate, t number (source prefix), t source
// branch name, t destination branch name, t mark, t amount.
struct TransferRow {
  const char* oid = "";
  int32_t transDate = -1;
  const char* number = "";
  const char* fromName = "";
  const char* toName = "";
  const char* mark = "";
  const char* amount = "";
};

// Stock-correction list: t oid text, i transDate, t branch name, t product id,
// t product name, t mark, t amount (signed).
struct CorrectionRow {
  const char* oid = "";
  int32_t transDate = -1;
  const char* branchName = "";
  const char* productId = "";
  const char* productName = "";
  const char* mark = "";
  const char* amount = "";
};

// Lines of a goods-in or goods-out document: t product oid text, t barcode,
// t product id, t product name, t amount. A transfer's lines (TransferLineRow)
// carry the same fields with the amount before the name.
struct ItemLineRow {
  const char* productOid = "";
  const char* barcode = "";
  const char* productId = "";
  const char* productName = "";
  const char* amount = "";
};

// Staff messages: t oid text, i transDate, t sender name, t recipient name
// (所有 for everybody), t the text up to and with its first line feed.
struct MessageRow {
  const char* oid = "";
  int32_t transDate = -1;
  const char* fromName = "";
  const char* toName = "";
  const char* firstLine = "";
};

// After the messages: who is logged in now, t employee oid text, t name.
struct OnlineRow {
  const char* employeeOid = "";
  const char* name = "";
};

void writeRow(const MasterRow& r, PayloadWriter& out);
void writeRow(const EmployeeRow& r, PayloadWriter& out);
void writeRow(const ProductRow& r, PayloadWriter& out);
void writeRow(const DocumentRow& r, PayloadWriter& out);
void writeRow(const TransferRow& r, PayloadWriter& out);
void writeRow(const CorrectionRow& r, PayloadWriter& out);
void writeRow(const ItemLineRow& r, PayloadWriter& out);
void writeTransferLineRow(const ItemLineRow& r, PayloadWriter& out);
void writeRow(const MessageRow& r, PayloadWriter& out);
void writeRow(const OnlineRow& r, PayloadWriter& out);
// The t "" that ends a list.
void writeEndMarker(PayloadWriter& out);

// Rows counted in front (no marker to meet). A count is read with
// PayloadReader::getCount and the least bytes of its row (all texts empty).
inline constexpr size_t kMasterRowWireSize = 4 + 1 + 1;
inline constexpr size_t kEmployeeRowWireSize = 4 + 1 + 1 + 1;
void readRow(MasterRow& r, PayloadReader& in);
void readRow(EmployeeRow& r, PayloadReader& in);
// Rows up to the end marker: false when the marker was read instead.
bool readRow(ProductRow& r, PayloadReader& in);
bool readRow(DocumentRow& r, PayloadReader& in);
bool readRow(TransferRow& r, PayloadReader& in);
bool readRow(CorrectionRow& r, PayloadReader& in);
bool readRow(ItemLineRow& r, PayloadReader& in);
bool readTransferLineRow(ItemLineRow& r, PayloadReader& in);
bool readRow(MessageRow& r, PayloadReader& in);
bool readRow(OnlineRow& r, PayloadReader& in);

}  // namespace varnel
