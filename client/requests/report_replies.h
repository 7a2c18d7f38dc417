#pragma once
// Readers of the report replies of request 10. Each reads one reply payload
// whole, within its bounds, and returns the grid it describes (titles, rows,
// totals row); nothing is shown until a reply has been read to its end
// marker, so a broken reply leaves the form's grid as it was.
//
// A reply that ends before its end marker, carries a count it cannot hold, a
// number that is no number, or an all-stock stream that does not inflate
// throws BrokenReply. The failure reply of a broken connection (int32 -2,
// "Server disconnected.") is never passed here: the forms check receive().
//
// Texts are Big5 as the server sent them; quantities are shown through
// FormatAmount in its two-decimal mode.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/requests/report_table.h"

namespace varnel::reports {

class BrokenReply : public std::runtime_error {
 public:
  explicit BrokenReply(const std::string& what) : std::runtime_error(what) {}
};

// "B_SO" and "B_PO": object id, barcode, code, name, amount per product.
ReportTable readGoodsMovement(std::string_view reply);
// "B_NOACTION": category, name, latest movement date, quantity per product.
ReportTable readWithoutMovement(std::string_view reply);
// "B_STOCK" (shortage false) and "B_LACK" (true): barcode, code, quantity,
// an empty column to fill in by hand, name.
ReportTable readStockAtBranch(std::string_view reply, bool shortage);
// "SO_Q" and "PO_Q": the branch count N, then rows of N + 5 texts whose first
// row is the titles and last the server's footer.
ReportTable readCrossTable(std::string_view reply);
// "STOCK" after inflateReply: category, name, quantity per product.
ReportTable readAllStock(std::string_view inflated);
// "B_PRODUCT": movements ordered by time (a stable sort, so movements of one
// second keep the server's order) with the stock after each one, counted back
// from the quantity now.
ReportTable readMovement(std::string_view reply);
// "SO_PRODUCT": date, number, employee, amount per goods-out document; the
// totals row carries the server's total. No document: the title row alone.
ReportTable readGoodsOutDetail(std::string_view reply);

// The all-stock reply is one zlib (RFC 1950) stream. Inflates it whole, in one
// pass; throws BrokenReply when it is not a complete stream or would inflate
// beyond maxSize bytes.
std::string inflateReply(std::string_view compressed, size_t maxSize);

}  // namespace varnel::reports
