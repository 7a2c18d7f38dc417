#pragma once
// Readers of the report replies of request 10. Each reads one reply payload
// whole, within its bounds, and returns the table it describes (titles, rows,
// totals row); nothing is shown until a reply has been read to its end
// marker, so a broken reply leaves the form's grid as it was. The table keeps
// the reply's bytes and reads its rows from them (report_table.h).
//
// A reply that ends before its end marker, carries a count it cannot hold,
// more rows than the largest chain has (reply_limits.h: a row per product,
// or per movement of one product), a number that is no number, or an
// all-stock stream that does not inflate throws BrokenReply. The failure
// reply of a broken connection (int32 -2, "Server disconnected.") is never
// passed here (the forms check receive()), nor a refusal (int32 -2 and the
// server's text, read_answer.h).
//
// Texts are Big5 as the server sent them; quantities are shown through
// FormatAmount in its two-decimal mode.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/requests/report_table.h"
#include "client/session/reply.h"

namespace varnel::reports {

class BrokenReply : public std::runtime_error {
 public:
  explicit BrokenReply(const std::string& what) : std::runtime_error(what) {}
};

// "B_SO" (kind goodsOut) and "B_PO" (goodsIn): object id, barcode, code,
// name, amount per product.
ReportTable readGoodsMovement(const Reply& reply, ReportKind kind);
// "B_NOACTION": category, name, latest movement date, quantity per product.
ReportTable readWithoutMovement(const Reply& reply);
// "B_STOCK" (shortage false) and "B_LACK" (true): barcode, code, quantity,
// an empty column to fill in by hand, name.
ReportTable readStockAtBranch(const Reply& reply, bool shortage);
// "SO_Q" (goodsOutTable) and "PO_Q" (goodsInTable): the branch count N, then
// rows of N + 5 texts whose first row is the titles and last the server's
// footer.
ReportTable readCrossTable(const Reply& reply, ReportKind kind);
// "STOCK" after inflateReply: category, name, quantity per product.
ReportTable readAllStock(const Reply& inflated);
// "B_PRODUCT": movements ordered by time (a stable sort, so movements of one
// second keep the server's order) with the stock after each one, counted back
// from the quantity now.
ReportTable readMovement(const Reply& reply);
// "SO_PRODUCT": date, number, employee, amount per goods-out document; the
// totals row carries the server's total. No document: the title row alone.
ReportTable readGoodsOutDetail(const Reply& reply);

// The all-stock reply is one zlib (RFC 1950) stream. Inflates it whole into a
// buffer of exactly its size; throws BrokenReply when it is not a complete
// stream or would inflate beyond maxSize bytes.
Reply inflateReply(std::string_view compressed, size_t maxSize);

}  // namespace varnel::reports
