/*
 * Builds and reads the requests of the stock documents: list pages, item lines, single documents,
 * inserts and voids, each mapped from DocumentKind to its wire kind text. Readers parse inside a
 * try, so a ProtocolError from a reply cut short becomes none and no partial page reaches the
 * caller, while a refusal found by refusalOf comes back with its reason. Inserts build their body
 * with documentBody, and insertDocument decides from the first int32 whether the document was
 * stored, a rule that differs for goods out.
 */
#include "client/requests/document_requests.h"

#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/list_request.h"
#include "client/requests/reply_texts.h"
#include "platform/big5_text.h"
#include "protocol/list_rows.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"

namespace varnel {
namespace {

// Converts the marker to Big5 once and compares each row's mark with it.
bool isVoided(const char* mark) {
  static const std::string voided = big5(kVoidedMark);
  return voided == mark;
}

// Reads the rows of one list layout up to its end marker.
template <class WireRow, class Convert>
void readRows(PayloadReader& in, std::vector<DocumentListRow>& rows, Convert convert) {
  // One wire row is reused for every record; readRow returns false at the end marker, and convert
  // copies each kind's own fields.
  WireRow wire;
  while (readRow(wire, in)) {
    DocumentListRow row;
    row.oid = wholeNumberText(wire.oid);
    row.transDate = wire.transDate;
    row.voided = isVoided(wire.mark);
    row.amount = wire.amount;
    convert(wire, row);
    rows.push_back(std::move(row));
  }
}

std::string_view linesKindText(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::goodsIn: return kinds::kPItem;
    case DocumentKind::goodsOut: return kinds::kSItem;
    case DocumentKind::transfer: return kinds::kShItem;
    // A correction has no item lines, so it falls through to an empty kind text.
    case DocumentKind::correction: break;
  }
  return {};
}

// The insert body of a document kind: its layout, i n, n item lines (Item:
// the kind's line record).
template <class Item, class Document>
PayloadWriter documentBody(const Document& document, const std::vector<DocumentItem>& items) {
  PayloadWriter body;
  writeRecord(document, body);
  // The line count goes between the document's layout and its lines, as the insert layout
  // requires.
  body.putInt(static_cast<int32_t>(items.size()));
  for (const DocumentItem& item : items) {
    Item line;
    line.product = dbReference<Product>(static_cast<oid_t>(item.product));
    line.quantity = item.quantity;
    writeRecord(line, body);
  }
  return body;
}

InsertedDocument insertDocument(ClientSession& session, DocumentKind kind, const PayloadWriter& body) {
  InsertedDocument result;
  InsertAnswer answer = requestInsert(session, documentKindText(kind), body);
  // Without an answer, outcome stays noAnswer and the message is the channel's failure text.
  if (!answer.answered) {
    result.message = WWWconnection::kDisconnectedText;
    return result;
  }
  const bool goodsOut = kind == DocumentKind::goodsOut;
  try {
    PayloadReader in = answer.reply.reader();
    int32_t first = in.getInt();
    // Goods out counts every first int32 except kRefused as stored; other kinds need kDone or
    // above, as a new oid is.
    bool stored = goodsOut ? first != protocol::kRefused : first >= protocol::kDone;
    if (stored) {
      result.oid = first;
      // Only goods out carries the server's date between the oid and the number.
      if (goodsOut) result.date = in.getInt();
      result.number = in.getText();
      result.outcome = InsertedDocument::stored;
    } else {
      result.message = in.getText();
      result.outcome = InsertedDocument::refused;
    }
  } catch (const ProtocolError&) {
    // A reply cut short says nothing certain; the user is told the exchange failed.
    result = InsertedDocument();
    result.message = WWWconnection::kDisconnectedText;
  }
  return result;
}

}  // namespace

std::string_view documentKindText(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::goodsIn: return kinds::kPO;
    case DocumentKind::goodsOut: return kinds::kSO;
    case DocumentKind::transfer: return kinds::kShift;
    case DocumentKind::correction: return kinds::kStock;
  }
  return {};
}

ReadAnswer<DocumentPage> requestDocumentPage(ClientSession& session, DocumentKind kind,
                                             const DocumentPageQuery& query) {
  PayloadWriter parameters;
  parameters.putInt(query.from);
  parameters.putInt(query.to);
  parameters.putText(query.condition);
  parameters.putInt(query.start);
  std::optional<Reply> reply = requestList(session, documentKindText(kind), kDocumentPageLimit, parameters);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<DocumentPage>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    DocumentPage page;
    page.total = in.getInt();
    // A negative total is not taken as a page.
    if (page.total < 0) return std::nullopt;
    switch (kind) {
      case DocumentKind::goodsIn:
      case DocumentKind::goodsOut:
        // Goods in and goods out share DocumentRow and differ only in kind text.
        readRows<DocumentRow>(in, page.rows, [](const DocumentRow& w, DocumentListRow& r) { r.number = w.number; });
        break;
      case DocumentKind::transfer:
        readRows<TransferRow>(in, page.rows, [](const TransferRow& w, DocumentListRow& r) {
          r.number = w.number;
          r.fromName = w.fromName;
          r.toName = w.toName;
        });
        break;
      case DocumentKind::correction:
        readRows<CorrectionRow>(in, page.rows, [](const CorrectionRow& w, DocumentListRow& r) {
          r.branchName = w.branchName;
          r.productId = w.productId;
          r.productName = w.productName;
        });
        break;
    }
    return page;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

ReadAnswer<std::vector<DocumentLine>> requestDocumentLines(ClientSession& session, DocumentKind kind,
                                                           int32_t documentOid) {
  PayloadWriter parameters;
  parameters.putInt(documentOid);
  std::optional<Reply> reply = requestList(session, linesKindText(kind), kDocumentLinesLimit, parameters);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<std::vector<DocumentLine>>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    std::vector<DocumentLine> lines;
    ItemLineRow row;
    // Transfers read lines with their own reader into the same ItemLineRow.
    while (kind == DocumentKind::transfer ? readTransferLineRow(row, in) : readRow(row, in)) {
      lines.push_back({wholeNumberText(row.productOid), row.barcode, row.productId, row.productName, row.amount});
    }
    return lines;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

ReadAnswer<Received<PO>> requestGoodsIn(ClientSession& session, int32_t oid) {
  return getRecord<PO>(session, kinds::kPO, oid);
}

ReadAnswer<Received<SO>> requestGoodsOut(ClientSession& session, int32_t oid) {
  std::optional<Reply> reply = requestGet(session, kinds::kSO, oid, kGetReplyLimit);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<Received<SO>>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    if (in.getInt() == protocol::kRefused) return std::nullopt;
    Received<SO> received{SO{}, *reply};
    readRecord(received.record, in);
    return received;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

ReadAnswer<Received<Shift>> requestTransfer(ClientSession& session, int32_t oid) {
  return getRecord<Shift>(session, kinds::kShift, oid);
}

ReadAnswer<Received<Stock>> requestCorrection(ClientSession& session, int32_t oid) {
  return getRecord<Stock>(session, kinds::kStock, oid);
}

InsertedDocument insertGoodsIn(ClientSession& session, const PO& document, const std::vector<DocumentItem>& items) {
  return insertDocument(session, DocumentKind::goodsIn, documentBody<PItem>(document, items));
}

InsertedDocument insertGoodsOut(ClientSession& session, const SO& document, const std::vector<DocumentItem>& items) {
  return insertDocument(session, DocumentKind::goodsOut, documentBody<SItem>(document, items));
}

InsertedDocument insertTransfer(ClientSession& session, const Shift& document,
                                const std::vector<DocumentItem>& items) {
  return insertDocument(session, DocumentKind::transfer, documentBody<ShItem>(document, items));
}

std::optional<int32_t> insertCorrection(ClientSession& session, const Stock& correction) {
  PayloadWriter body;
  writeRecord(correction, body);
  InsertAnswer answer = requestInsert(session, kinds::kStock, body);
  // A correction sends its layout alone with no lines; the first int32 is returned only when
  // accepted.
  if (!answer.accepted()) return std::nullopt;
  return answer.first;
}

DeleteAnswer voidDocument(ClientSession& session, DocumentKind kind, int32_t oid, int32_t employeeOid) {
  // The voiding employee goes as the delete request's extra int32.
  return requestDelete(session, documentKindText(kind), oid, employeeOid);
}

}  // namespace varnel
