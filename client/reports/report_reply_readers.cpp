/*
 * Turns report reply payloads into ReportTables. Most readers start from a titles row of Big5
 * titles and widths, then read records until an end marker (an empty text, or a zero stamp for
 * dated replies), then add a totals row that they sum themselves or take from the server. Every
 * field goes through a ReplyCursor, which turns a short payload into BrokenReply, and amountOf
 * does the same for an amount that is no number, so a bad reply throws instead of giving part of a
 * table. The cross table takes its column count from a branch count in the reply. The all-stock
 * reply is compressed, so inflateReply unpacks it before readAllStock reads it.
 */
#include "client/reports/report_reply_readers.h"

#include <zlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "client/reports/report_dates.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"

namespace varnel::reports {
namespace {

// A cross table without products carries no row to bound its branch count
// by; more branches than this are no real chain.
constexpr int32_t kMostBranchesWithoutRows = 10000;

// Reads the fields of one reply payload; never past its end. A field the
// payload does not hold makes the reply broken.
class ReplyCursor {
 public:
  // The cursor reads the caller's bytes in order; each text or int32 read moves it forward.
  explicit ReplyCursor(std::string_view bytes) : in_(bytes.data(), bytes.size()) {}

  std::string text() { return read([this] { return std::string(in_.getText()); }); }
  int32_t integer() { return read([this] { return in_.getInt(); }); }
  size_t remaining() const { return in_.remaining(); }

 private:
  template <class Read>
  auto read(Read r) -> decltype(r()) {
    try {
      return r();
    } catch (const ProtocolError&) {
      throw BrokenReply("report reply ends before its end marker");
    }
  }

  PayloadReader in_;
};

// A quantity text of the server ("1,234"), as a number for the totals.
double amountOf(const std::string& text) {
  // One unparsable amount fails the whole reply rather than adding a wrong figure to the total.
  try {
    return ParseRealText(text);
  } catch (const ConvertError&) {
    throw BrokenReply("report reply holds an amount that is no number");
  }
}

std::string dateText(int32_t stamp) { return shortDateText(time_t(stamp)); }
std::string count(size_t n) { return std::to_string(n); }

// Row 0 holds the titles, so for any reader rows.size() - 1 counts the data rows before the totals
// are added: three records give four rows and n = 3.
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

// Callers count n before this call, so the totals row never counts itself.
void addTotals(ReportTable& table, std::vector<std::string> totals) {
  table.rows.push_back(std::move(totals));
  table.hasTotalsRow = true;
}

}  // namespace

ReportTable readGoodsMovement(std::string_view reply) {
  ReportTable table = withTitles({{"ID", 1}, {"條碼", 100}, {"編號", 100}, {"貨品名稱", 400}, {"數量", 80}});
  ReplyCursor in(reply);
  double total = 0;
  // Each record is five texts, starting with its oid; only column 4 (the quantity text) is summed.
  for (std::string oid = in.text(); !oid.empty(); oid = in.text()) {
    std::vector<std::string> row{std::move(oid)};
    for (int c = 1; c < 5; ++c) row.push_back(in.text());
    total += amountOf(row[4]);
    table.rows.push_back(std::move(row));
  }
  size_t n = table.rows.size() - 1;
  addTotals(table, {"ID", big5("總數"), count(n), "", FormatAmount(total)});
  return table;
}

ReportTable readWithoutMovement(std::string_view reply) {
  ReportTable table = withTitles({{"貨品類別", 150}, {"貨品名稱", 350}, {"最近交易日", 70}, {"數量", 50}});
  ReplyCursor in(reply);
  double total = 0;
  for (std::string category = in.text(); !category.empty(); category = in.text()) {
    std::string name = in.text();
    // The latest date arrives as an int32 stamp and is shown through shortDateText; the quantity
    // is summed and then shown formatted.
    int32_t latest = in.integer();
    int32_t quantity = in.integer();
    total += quantity;
    table.rows.push_back({std::move(category), std::move(name), dateText(latest), FormatAmount(quantity)});
  }
  size_t n = table.rows.size() - 1;
  addTotals(table, {big5("總數"), count(n), "", FormatAmount(total)});
  return table;
}

ReportTable readStockAtBranch(std::string_view reply, bool shortage) {
  // shortage changes only the titles; both layouts leave the fourth column of each data row empty.
  ReportTable table = shortage ? withTitles({{"條碼", 100}, {"編號", 100}, {"缺數量", 50}, {"入數量", 50}, {"貨品名稱", 350}})
                               : withTitles({{"條碼", 100}, {"編號", 100}, {"數量", 50}, {"盤點", 50}, {"貨品名稱", 350}});
  ReplyCursor in(reply);
  double total = 0;
  // Every product has a barcode, so the empty text is the end marker.
  for (std::string barcode = in.text(); !barcode.empty(); barcode = in.text()) {
    std::string code = in.text();
    int32_t quantity = in.integer();
    std::string name = in.text();
    total += quantity;
    table.rows.push_back({std::move(barcode), std::move(code), FormatAmount(quantity), "", std::move(name)});
  }
  size_t n = table.rows.size() - 1;
  addTotals(table, {big5("總數"), count(n), FormatAmount(total), "", ""});
  return table;
}

ReportTable readCrossTable(std::string_view reply) {
  ReplyCursor in(reply);
  int32_t branches = in.integer();  // the number of branches + 1
  if (branches < 1) throw BrokenReply("cross table with a branch count below 1");
  std::string first = in.text();
  // A row is N + 5 texts of at least one byte each.
  int32_t limit = first.empty() ? kMostBranchesWithoutRows : int32_t(std::min<size_t>(in.remaining(), INT32_MAX - 5));
  if (branches > limit) throw BrokenReply("cross table with more branches than its reply holds");
  const int cols = branches + 5;

  ReportTable table;
  // Every branch column is 50 wide; column 0 is 1 and column 1 is 380.
  table.widths.assign(cols, 50);
  table.widths[0] = 1;
  table.widths[1] = 380;
  table.hasTotalsRow = false;
  if (first.empty()) {
    // No products: one cleared row, no titles.
    table.rows.push_back(std::vector<std::string>(cols));
    table.fixedRows = 0;
    return table;
  }
  // head is already read, so the lambda reads the other cols - 1 texts of the row.
  auto readRow = [&](std::string head) {
    std::vector<std::string> row;
    row.reserve(cols);
    row.push_back(std::move(head));
    for (int c = 1; c < cols; ++c) row.push_back(in.text());
    table.rows.push_back(std::move(row));
  };
  readRow(std::move(first));
  for (std::string head = in.text(); !head.empty(); head = in.text()) readRow(std::move(head));
  // The server's footer is the last row.
  table.hasTotalsRow = table.rows.size() > 1;
  table.fixedRows = table.rows.size() > 1 ? 1 : 0;
  return table;
}

// Takes the bytes that inflateReply returned, not the compressed reply.
ReportTable readAllStock(std::string_view inflated) {
  ReportTable table = withTitles({{"貨品類別", 150}, {"貨品名稱", 400}, {"數量", 50}});
  ReplyCursor in(inflated);
  double total = 0;
  for (std::string category = in.text(); !category.empty(); category = in.text()) {
    std::string name = in.text();
    int32_t quantity = in.integer();
    total += quantity;
    table.rows.push_back({std::move(category), std::move(name), FormatAmount(quantity)});
  }
  size_t n = table.rows.size() - 1;
  addTotals(table, {big5("總數"), count(n), FormatAmount(total)});
  return table;
}

ReportTable readMovement(std::string_view reply) {
  ReportTable table = withTitles(
      {{"出入日期", 100}, {"出入類別", 300}, {"出入編號", 100}, {"數量", 100}, {"結餘", 100}, {"D", 0}});
  struct Movement {
    int32_t stamp;
    std::string kind, number;
    int32_t quantity;
  };
  ReplyCursor in(reply);
  std::vector<Movement> moves;
  for (int32_t stamp = in.integer(); stamp != 0; stamp = in.integer()) {
    // A braced list is evaluated left to right, so kind is read before number; quantity comes
    // after both.
    Movement m{stamp, in.text(), in.text(), 0};
    m.quantity = in.integer();
    moves.push_back(std::move(m));
  }
  // Without a movement the balance is not read and no row is fixed.
  if (moves.empty()) {
    table.fixedRows = 0;
    return table;
  }
  // The balance follows the end marker and is read only when at least one movement came.
  int64_t balance = in.integer();  // the quantity at the branch now
  // stable_sort keeps the server's order for movements with the same stamp.
  std::stable_sort(moves.begin(), moves.end(),
                   [](const Movement& x, const Movement& y) { return x.stamp < y.stamp; });
  // The stock after each movement, counted back from the quantity now.
  std::vector<int64_t> after(moves.size());
  // Walks back from the latest movement. Example: now 10, movements +5 then -3: after[1] = 10,
  // balance 13; after[0] = 13, balance 8. int64 leaves room for the sums.
  for (size_t k = moves.size(); k-- > 0;) {
    after[k] = balance;
    balance -= moves[k].quantity;
  }
  for (size_t k = 0; k < moves.size(); ++k) {
    Movement& m = moves[k];
    table.rows.push_back({shortDateText(m.stamp) + " " + shortTimeText(m.stamp), std::move(m.kind), std::move(m.number),
                          FormatAmount(m.quantity), FormatAmount(double(after[k])), std::to_string(m.stamp)});
  }
  return table;
}

ReportTable readGoodsOutDetail(std::string_view reply) {
  ReportTable table = withTitles({{"日期", 70}, {"出貨編號", 100}, {"負責員工", 100}, {"數量", 100}});
  ReplyCursor in(reply);
  // The quantity stays the server's text and is not summed; the total comes from the reply.
  for (int32_t stamp = in.integer(); stamp != 0; stamp = in.integer()) {
    std::string number = in.text();
    std::string employee = in.text();
    table.rows.push_back({dateText(stamp), std::move(number), std::move(employee), in.text()});
  }
  // No document: the reply ends at its marker, without the totals.
  if (table.rows.size() == 1) return table;
  in.text();  // the server's row count; the grid counts its own rows
  // The server's total text goes into the totals row unchanged.
  std::string total = in.text();
  size_t n = table.rows.size() - 1;
  addTotals(table, {big5("總數"), count(n), "", std::move(total)});
  return table;
}

// Grows the output by max(its size, 64 KiB) per step, never past maxSize. Example: maxSize 100000
// takes 65536, then 34464 bytes, then stops. Output that has not ended by then throws, as does any
// result other than Z_OK or Z_STREAM_END. inflateEnd runs before that check.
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
    // Shrinks the output back to the bytes inflate actually wrote.
    out.resize(used + step - z.avail_out);
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END) throw BrokenReply("all-stock reply does not inflate");
  return out;
}

}  // namespace varnel::reports
