#include "client/requests/document_requests.h"

#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/list_request.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"

namespace varnel {

InsertedDocument insertDocument(ClientSession& session, std::string_view kind, const PayloadWriter& body) {
  InsertedDocument result;
  InsertAnswer answer = requestInsert(session, kind, body);
  if (!answer.answered) {
    result.message = WWWconnection::kDisconnectedText;
    return result;
  }
  const bool goodsOut = kind == kinds::kSO;
  try {
    PayloadReader in = answer.reply.reader();
    int32_t first = in.getInt();
    bool stored = goodsOut ? first != protocol::kRefused : first >= protocol::kDone;
    if (stored) {
      result.oid = first;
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

std::optional<std::vector<DocumentLineRow>> requestDocumentLines(ClientSession& session, std::string_view linesKind,
                                                                 int32_t documentOid) {
  PayloadWriter parameters;
  parameters.putInt(documentOid);
  std::optional<Reply> reply = requestList(session, linesKind, parameters);
  if (!reply) return std::nullopt;
  try {
    PayloadReader in = reply->reader();
    std::vector<DocumentLineRow> rows;
    for (;;) {
      std::string oid = in.getText();
      if (oid.empty()) break;
      DocumentLineRow row{oid};
      for (int c = 1; c < 5; ++c) row.emplace_back(in.getText());
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

std::optional<Received<SO>> requestGoodsOut(ClientSession& session, int32_t oid) {
  std::optional<Reply> reply = requestGet(session, kinds::kSO, oid);
  if (!reply) return std::nullopt;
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

}  // namespace varnel
