#pragma once
// The requests of the stock documents that carry more than a status: a new
// goods-in, goods-out or transfer document with its lines, and the lines of a
// stored document. Each request is written whole before it is sent, and a
// reply is read only after it arrived, every field checked (see
// client/session/client_session.h); the others (page, get, void) go through
// the client's general requests.
//
// No Qt. Texts are Big5.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/client_session.h"
#include "protocol/payload_writer.h"
#include "protocol/record_layouts.h"

namespace varnel {

// An item line as sent: the product's object id and the quantity.
struct DocumentItem {
  int32_t product = 0;
  int32_t quantity = 0;
};

// The insert body of a document kind: its record layout, i n, n lines.
template <class Document>
PayloadWriter documentBody(const Document& document, const std::vector<DocumentItem>& items) {
  PayloadWriter body;
  writeRecord(document, body);
  body.putInt(static_cast<int32_t>(items.size()));
  for (const DocumentItem& item : items) {
    body.putInt(item.product);
    body.putInt(item.quantity);
  }
  return body;
}

// What the server answered a new document.
struct InsertedDocument {
  enum Outcome { stored, refused, noAnswer };
  Outcome outcome = noAnswer;
  int32_t oid = 0;          // stored: the new object id
  int32_t date = -1;        // stored goods out: the date the server gave it
  std::string number;       // stored: branch prefix and id
  std::string message;      // refused: the server's text; no answer: the channel's failure text
};

// Sends the new document of the kind ("PO", "SO", "Shift"). Goods out counts
// every first int32 but -2 as stored and reads the server's date before the
// number; the others count -1 and above.
InsertedDocument insertDocument(ClientSession& session, std::string_view kind, const PayloadWriter& body);

// The lines of a stored document ("PItem", "SItem": oid, barcode, id, name,
// quantity; "ShItem": oid, barcode, id, quantity, name), five texts each in
// that order. None when no reply came or it is not a whole list.
using DocumentLineRow = std::vector<std::string>;
std::optional<std::vector<DocumentLineRow>> requestDocumentLines(ClientSession& session, std::string_view linesKind,
                                                                 int32_t documentOid);

// A stored goods-out document: the server puts its clock where other kinds put
// -1, so every first int32 but -2 means found. None when it is missing or no
// reply came.
std::optional<Received<SO>> requestGoodsOut(ClientSession& session, int32_t oid);

}  // namespace varnel
