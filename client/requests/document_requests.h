#pragma once
// The requests of the stock documents (goods in, goods out, transfers, stock
// corrections), each written whole before it is sent and its reply read only
// after it arrived, every field checked (client/session/client_session.h):
//   page      9  t kind, i from, i to, t condition, i start
//                -> i total; DocumentRow ("PO", "SO"), TransferRow ("Shift")
//                   or CorrectionRow ("Stock") per document; t ""
//   lines     9  t "PItem" | "SItem" | "ShItem", i document oid
//                -> ItemLineRow (TransferLineRow for "ShItem") per line; t ""
//   get       5  t kind, i oid -> i -1 (goods out: the server's clock), the
//                document's layout | i -2
//   insert    6  t kind, the layout, i n, n x (i product, i quantity)
//                ("Stock": the layout alone)
//                -> i new oid [goods out: i date], t number | i -2, t message
//   void      8  t kind, i oid, i voiding employee -> i -1 | i -2
// Row layouts are those of protocol/list_rows.h, read by its readers.
//
// No Qt. Texts are Big5.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/delete_request.h"
#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/session/client_session.h"
#include "client/session/reply.h"
#include "protocol/record_layouts.h"

namespace varnel {

enum class DocumentKind { goodsIn, goodsOut, transfer, correction };

// The most a row of each kind holds: t oid text and i date, then
//   goods in, goods out: t number, t mark, t amount
//   transfer:            t number, t source name, t destination name,
//                        t mark, t amount
//   correction:          t branch name, t product id, t product name,
//                        t mark, t amount (one quantity)
inline constexpr size_t kDocumentRowStart = reply_limits::kNumberText + reply_limits::kInt;
inline constexpr size_t kGoodsRowLimit =
    kDocumentRowStart + reply_limits::kDocumentNumberText + reply_limits::kMarkText + reply_limits::kAmountText;
inline constexpr size_t kTransferRowLimit = kDocumentRowStart + reply_limits::kDocumentNumberText +
                                            2 * reply_limits::text(text_bounds::kBranchName) +
                                            reply_limits::kMarkText + reply_limits::kAmountText;
inline constexpr size_t kCorrectionRowLimit =
    kDocumentRowStart + reply_limits::text(text_bounds::kBranchName) + reply_limits::text(text_bounds::kProductId) +
    reply_limits::text(text_bounds::kProductName) + reply_limits::kMarkText + reply_limits::kNumberText;
// The most a page holds: the total, a page of the longest rows and the end
// marker.
inline constexpr size_t kDocumentPageLimit =
    reply_limits::kInt +
    reply_limits::kPageRows * std::max({kGoodsRowLimit, kTransferRowLimit, kCorrectionRowLimit}) +
    reply_limits::kByte;
// The most the lines of one document hold: per line t product oid text,
// t barcode, t id, t name and t quantity; then the end marker.
inline constexpr size_t kDocumentLineRowLimit =
    reply_limits::kNumberText + reply_limits::text(text_bounds::kProductBarcode) +
    reply_limits::text(text_bounds::kProductId) + reply_limits::text(text_bounds::kProductName) +
    reply_limits::kNumberText;
inline constexpr size_t kDocumentLinesLimit =
    reply_limits::kMostDocumentLines * kDocumentLineRowLimit + reply_limits::kByte;

// "PO", "SO", "Shift", "Stock".
std::string_view documentKindText(DocumentKind kind);

// One document of a list's page. Each kind fills its own fields.
struct DocumentListRow {
  int32_t oid = 0;
  int32_t transDate = -1;
  std::string number;                              // goods in, goods out, transfers
  std::string fromName, toName;                    // transfers
  std::string branchName, productId, productName;  // corrections
  bool voided = false;
  std::string amount;  // as the server wrote it ("1,250", "-3")
};

struct DocumentPage {
  int32_t total = 0;  // documents the filter selects, all pages together
  std::vector<DocumentListRow> rows;
};

// What a page asks for: a period of document dates (stamps), the filter's
// condition (client/models/document_list_rules.h) and the 0-based first row.
struct DocumentPageQuery {
  int32_t from = 0;
  int32_t to = 0;
  std::string condition;
  int32_t start = 0;
};

// Refused with the server's reason (a search it stopped, a file it cannot
// write), or none when no reply came or it is not a whole page.
ReadAnswer<DocumentPage> requestDocumentPage(ClientSession& session, DocumentKind kind,
                                                const DocumentPageQuery& query);

// An item line of a document: the product, as the editor's grid shows it.
struct DocumentLine {
  int32_t productOid = 0;   // 0: a free row of an editor
  std::string barcode;
  std::string productId;
  std::string productName;
  std::string quantity;     // as typed, or as the server wrote it ("1,250")

  bool isLine() const { return productOid != 0; }
};

// The lines of a stored goods-in, goods-out or transfer document. Refused
// with the server's reason, or none when no reply came or it is not a whole
// list.
ReadAnswer<std::vector<DocumentLine>> requestDocumentLines(ClientSession& session, DocumentKind kind,
                                                              int32_t documentOid);

// Stored documents by object id; refused when missing or refused (with the
// server's reason when it gave one), none when no reply came.
ReadAnswer<Received<PO>> requestGoodsIn(ClientSession& session, int32_t oid);
// The server puts its clock where other kinds put -1, so every first int32
// but -2 means found.
ReadAnswer<Received<SO>> requestGoodsOut(ClientSession& session, int32_t oid);
ReadAnswer<Received<Shift>> requestTransfer(ClientSession& session, int32_t oid);
ReadAnswer<Received<Stock>> requestCorrection(ClientSession& session, int32_t oid);

// An item line as sent: the product's object id and the quantity.
struct DocumentItem {
  int32_t product = 0;
  int32_t quantity = 0;
};

// What the server answered a new document.
struct InsertedDocument {
  enum Outcome { stored, refused, noAnswer };
  Outcome outcome = noAnswer;
  int32_t oid = 0;      // stored: the new object id
  int32_t date = -1;    // stored goods out: the date the server gave it
  std::string number;   // stored: branch prefix and id
  std::string message;  // refused: the server's text; no answer: the channel's failure text
};

// A new document with its lines. Goods out counts every first int32 but -2
// as stored and reads the server's date before the number; the others count
// -1 and above.
InsertedDocument insertGoodsIn(ClientSession& session, const PO& document, const std::vector<DocumentItem>& items);
InsertedDocument insertGoodsOut(ClientSession& session, const SO& document, const std::vector<DocumentItem>& items);
InsertedDocument insertTransfer(ClientSession& session, const Shift& document,
                                const std::vector<DocumentItem>& items);
// A new stock correction: its object id, or none when refused or unanswered.
std::optional<int32_t> insertCorrection(ClientSession& session, const Stock& correction);

// Voids a stored document in the name of the employee.
DeleteAnswer voidDocument(ClientSession& session, DocumentKind kind, int32_t oid, int32_t employeeOid);

}  // namespace varnel
