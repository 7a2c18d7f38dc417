#include "client/requests/report_replies.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/date_text.h"
#include "platform/number_format.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"
#include "protocol/report_rows.h"

namespace varnel::reports {
namespace {

// A cross table without products carries no row to bound its branch count
// by; more branches than this are no real chain.
constexpr int32_t kMostBranchesWithoutRows = 10000;

// Reads a whole reply with `read`; a field the payload does not hold makes
// the reply broken.
template <class Read>
ReportTable readWhole(std::string_view reply, Read read) {
  PayloadReader in(reply.data(), reply.size());
  try {
    return read(in);
  } catch (const ProtocolError&) {
    throw BrokenReply("report reply ends before its end marker");
  }
}

// A quantity text of the server ("1,234"), as a number for the totals.
double amountOf(const std::string& text) {
  try {
    return ParseRealText(text);
  } catch (const ConvertError&) {
    throw BrokenReply("report reply holds an amount that is no number");
  }
}

std::string count(size_t n) { return std::to_string(n); }

ReportTable withTitles(std::initializer_list<std::pair<const char*, int>> columns) {
  ReportTable table;
  std::vector<std::string> titles;
  for (const auto& [title, width] : columns) {
    titles.push_back(big5(title));
    table.widths.push_back(width);
  }
  table.rows.push_back(std::move(titles));
  return table;
}

void addTotals(ReportTable& table, std::vector<std::string> totals) {
  table.rows.push_back(std::move(totals));
  table.hasTotalsRow = true;
}

}  // namespace

ReportTable readGoodsMovement(std::string_view reply) {
  return readWhole(reply, [](PayloadReader& in) {
    ReportTable table = withTitles({{"ID", 1}, {"條碼", 100}, {"編號", 100}, {"貨品名稱", 400}, {"數量", 80}});
    double total = 0;
    MovementSumRow row;
    while (readRow(row, in)) {
      total += amountOf(row.amount);
      table.rows.push_back({row.productOid, row.barcode, row.productId, row.productName, row.amount});
    }
    size_t n = table.rows.size() - 1;
    addTotals(table, {"ID", big5("總數"), count(n), "", FormatAmount(total)});
    return table;
  });
}

ReportTable readWithoutMovement(std::string_view reply) {
  return readWhole(reply, [](PayloadReader& in) {
    ReportTable table = withTitles({{"貨品類別", 150}, {"貨品名稱", 350}, {"最近交易日", 70}, {"數量", 50}});
    double total = 0;
    IdleRow row;
    while (readRow(row, in)) {
      total += row.quantity;
      table.rows.push_back(
          {row.categoryName, row.productName, shortDateText(row.lastMovement), FormatAmount(row.quantity)});
    }
    size_t n = table.rows.size() - 1;
    addTotals(table, {big5("總數"), count(n), "", FormatAmount(total)});
    return table;
  });
}

ReportTable readStockAtBranch(std::string_view reply, bool shortage) {
  return readWhole(reply, [shortage](PayloadReader& in) {
    ReportTable table =
        shortage ? withTitles({{"條碼", 100}, {"編號", 100}, {"缺數量", 50}, {"入數量", 50}, {"貨品名稱", 350}})
                 : withTitles({{"條碼", 100}, {"編號", 100}, {"數量", 50}, {"盤點", 50}, {"貨品名稱", 350}});
    double total = 0;
    // Every product has a barcode, so the empty text is the end marker.
    StockRow row;
    while (readRow(row, in)) {
      total += row.quantity;
      table.rows.push_back({row.barcode, row.productId, FormatAmount(row.quantity), "", row.productName});
    }
    size_t n = table.rows.size() - 1;
    addTotals(table, {big5("總數"), count(n), FormatAmount(total), "", ""});
    return table;
  });
}

ReportTable readCrossTable(std::string_view reply) {
  return readWhole(reply, [](PayloadReader& in) {
    int32_t branches = in.getInt();  // the number of branches + 1
    if (branches < 1) throw BrokenReply("cross table with a branch count below 1");
    // A row is N + 5 texts of at least one byte each; without rows the count
    // only sets the width of the one empty row.
    size_t limit = std::max<size_t>(in.remaining(), kMostBranchesWithoutRows);
    if (size_t(branches) > limit) throw BrokenReply("cross table with more branches than its reply holds");
    const int cols = branches + 5;

    ReportTable table;
    table.widths.assign(cols, 50);
    table.widths[0] = 1;
    table.widths[1] = 380;
    std::vector<const char*> cells;
    while (readCrossTableRow(cells, branches, in)) table.rows.emplace_back(cells.begin(), cells.end());
    if (table.rows.empty()) {
      // No products: one cleared row, no titles.
      table.rows.push_back(std::vector<std::string>(cols));
      table.fixedRows = 0;
      return table;
    }
    // The first row is the titles, the last the server's footer.
    table.hasTotalsRow = table.rows.size() > 1;
    table.fixedRows = table.rows.size() > 1 ? 1 : 0;
    return table;
  });
}

ReportTable readAllStock(std::string_view inflated) {
  return readWhole(inflated, [](PayloadReader& in) {
    ReportTable table = withTitles({{"貨品類別", 150}, {"貨品名稱", 400}, {"數量", 50}});
    double total = 0;
    AllStockRow row;
    while (readRow(row, in)) {
      total += row.quantity;
      table.rows.push_back({row.categoryName, row.productName, FormatAmount(row.quantity)});
    }
    size_t n = table.rows.size() - 1;
    addTotals(table, {big5("總數"), count(n), FormatAmount(total)});
    return table;
  });
}

ReportTable readMovement(std::string_view reply) {
  return readWhole(reply, [](PayloadReader& in) {
    // The date column fits "2026/11/05 09:00"; the kind's column gives up what
    // it takes, so the columns still add up to 700 and print in portrait.
    ReportTable table = withTitles(
        {{"出入日期", 130}, {"出入類別", 270}, {"出入編號", 100}, {"數量", 100}, {"結餘", 100}, {"D", 0}});
    std::vector<ProductMovementRow> moves;
    ProductMovementRow row;
    while (readRow(row, in)) moves.push_back(row);
    // Without a movement the balance is not read and no row is fixed.
    if (moves.empty()) {
      table.fixedRows = 0;
      return table;
    }
    int64_t balance = in.getInt();  // the quantity at the branch now
    // Stable: movements of one second keep the order the server sent them in.
    std::stable_sort(moves.begin(), moves.end(), [](const ProductMovementRow& x, const ProductMovementRow& y) {
      return x.transDate < y.transDate;
    });
    // The stock after each movement, counted back from the quantity now.
    std::vector<int64_t> after(moves.size());
    for (size_t k = moves.size(); k-- > 0;) {
      after[k] = balance;
      balance -= moves[k].quantity;
    }
    for (size_t k = 0; k < moves.size(); ++k) {
      const ProductMovementRow& m = moves[k];
      table.rows.push_back({shortDateText(m.transDate) + " " + shortTimeText(m.transDate), m.kind, m.number,
                            FormatAmount(m.quantity), FormatAmount(double(after[k])), std::to_string(m.transDate)});
    }
    return table;
  });
}

ReportTable readGoodsOutDetail(std::string_view reply) {
  return readWhole(reply, [](PayloadReader& in) {
    ReportTable table = withTitles({{"日期", 70}, {"出貨編號", 100}, {"負責員工", 100}, {"數量", 100}});
    GoodsOutDetailRow row;
    while (readRow(row, in)) table.rows.push_back({shortDateText(row.transDate), row.number, row.employeeName, row.amount});
    // No document: the reply ends at its marker, without the totals.
    if (table.rows.size() == 1) return table;
    in.getText();  // the server's row count; the grid counts its own rows
    std::string total = in.getText();
    size_t n = table.rows.size() - 1;
    addTotals(table, {big5("總數"), count(n), "", std::move(total)});
    return table;
  });
}

std::string inflateReply(std::string_view compressed, size_t maxSize) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw BrokenReply("all-stock reply: the inflater did not start");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = uInt(compressed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    if (out.size() == maxSize) break;
    size_t step = std::min<size_t>(std::max<size_t>(out.size(), 1 << 16), maxSize - out.size());
    size_t used = out.size();
    out.resize(used + step);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = uInt(step);
    result = inflate(&z, Z_NO_FLUSH);
    out.resize(used + step - z.avail_out);
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw BrokenReply("all-stock reply does not inflate");
  return out;
}

}  // namespace varnel::reports
