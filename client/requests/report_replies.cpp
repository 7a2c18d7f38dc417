#include "client/requests/report_replies.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "client/requests/reply_limits.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"
#include "protocol/report_rows.h"

namespace varnel::reports {
namespace {

// Reads a whole reply with `read`; a field the payload does not hold makes
// the reply broken.
template <class Read>
ReportTable readWhole(const Reply& reply, Read read) {
  PayloadReader in = reply.reader();
  try {
    return read(in);
  } catch (const ProtocolError&) {
    throw BrokenReply("report reply ends before its end marker");
  }
}

// Reads every row of the layout Row up to its end marker into the table,
// handing each to `seen`; more rows than `most` make the reply broken.
template <class Row, class Seen>
void readRows(ReportTable& table, PayloadReader& in, size_t most, Seen seen) {
  Row row;
  for (size_t start = in.position(); readRow(row, in); start = in.position()) {
    if (static_cast<size_t>(table.dataRowCount()) == most) throw BrokenReply("report with more rows than a chain has");
    table.addRow(start);
    seen(row);
  }
}

// A quantity text of the server ("1,234"), as a number for the totals.
double amountOf(const char* text) {
  try {
    return ParseRealText(text);
  } catch (const ConvertError&) {
    throw BrokenReply("report reply holds an amount that is no number");
  }
}

std::string count(int n) { return std::to_string(n); }

}  // namespace

ReportTable readGoodsMovement(const Reply& reply, ReportKind kind) {
  return readWhole(reply, [&](PayloadReader& in) {
    ReportTable table(kind, reply);
    double total = 0;
    readRows<MovementSumRow>(table, in, reply_limits::kMostProducts,
                             [&](const MovementSumRow& row) { total += amountOf(row.amount); });
    table.totals = {"ID", big5("總數"), count(table.dataRowCount()), "", FormatAmount(total)};
    return table;
  });
}

ReportTable readWithoutMovement(const Reply& reply) {
  return readWhole(reply, [&](PayloadReader& in) {
    ReportTable table(ReportKind::withoutMovement, reply);
    double total = 0;
    readRows<IdleRow>(table, in, reply_limits::kMostProducts, [&](const IdleRow& row) { total += row.quantity; });
    table.totals = {big5("總數"), count(table.dataRowCount()), "", FormatAmount(total)};
    return table;
  });
}

ReportTable readStockAtBranch(const Reply& reply, bool shortage) {
  return readWhole(reply, [&](PayloadReader& in) {
    ReportTable table(shortage ? ReportKind::shortage : ReportKind::stock, reply);
    double total = 0;
    readRows<StockRow>(table, in, reply_limits::kMostProducts, [&](const StockRow& row) { total += row.quantity; });
    table.totals = {big5("總數"), count(table.dataRowCount()), FormatAmount(total), "", ""};
    return table;
  });
}

ReportTable readCrossTable(const Reply& reply, ReportKind kind) {
  return readWhole(reply, [&](PayloadReader& in) {
    const int32_t branches = in.getInt();  // the number of branches + 1
    if (branches < 1) throw BrokenReply("cross table with a branch count below 1");
    if (size_t(branches) > reply_limits::kMostBranches + 1) {
      throw BrokenReply("cross table with more branches than a chain has");
    }
    const int cols = branches + 5;
    ReportTable table(kind, reply);
    table.columns.assign(cols, ReportColumn{"", 50, CellFormat::amountText});
    table.columns[0] = ReportColumn{"", 1, CellFormat::text};  // the object id, for the drill-down
    table.columns[1] = ReportColumn{"", 380, CellFormat::text, true};  // the product's name

    // The first row is the titles and the last the server's footer; a row
    // is only known to be a product's once another follows it.
    std::vector<const char*> cells, previous;
    size_t previousStart = 0;
    int rows = 0;
    for (size_t start = in.position(); readCrossTableRow(cells, branches, in); start = in.position()) {
      if (rows == 0) {
        for (int c = 0; c < cols; ++c) table.columns[c].title = cells[c];
      } else if (rows > 1) {
        if (size_t(table.dataRowCount()) == reply_limits::kMostProducts) {
          throw BrokenReply("cross table with more rows than a chain has");
        }
        table.addRow(previousStart);
      }
      previous.swap(cells);
      previousStart = start;
      ++rows;
    }
    if (rows > 1) table.totals.assign(previous.begin(), previous.end());
    // Without products, or the titles alone: one row, no titles shown.
    table.fixedRows = rows > 1 ? 1 : 0;
    return table;
  });
}

ReportTable readAllStock(const Reply& inflated) {
  return readWhole(inflated, [&](PayloadReader& in) {
    ReportTable table(ReportKind::allStock, inflated);
    double total = 0;
    readRows<AllStockRow>(table, in, reply_limits::kMostProducts,
                          [&](const AllStockRow& row) { total += row.quantity; });
    table.totals = {big5("總數"), count(table.dataRowCount()), FormatAmount(total)};
    return table;
  });
}

ReportTable readMovement(const Reply& reply) {
  return readWhole(reply, [&](PayloadReader& in) {
    struct Move {
      uint32_t start;
      int32_t date;
      int32_t quantity;
    };
    std::vector<Move> moves;
    ProductMovementRow row;
    for (size_t start = in.position(); readRow(row, in); start = in.position()) {
      if (moves.size() == reply_limits::kMostReportLines) throw BrokenReply("report with more rows than a chain has");
      moves.push_back({static_cast<uint32_t>(start), row.transDate, row.quantity});
    }
    ReportTable table(ReportKind::movement, reply);
    // Without a movement the balance is not read and no row is fixed.
    if (moves.empty()) {
      table.fixedRows = 0;
      return table;
    }
    int64_t balance = in.getInt();  // the quantity at the branch now
    // Stable: movements of one second keep the order the server sent them in.
    std::stable_sort(moves.begin(), moves.end(), [](const Move& x, const Move& y) { return x.date < y.date; });
    // The stock after each movement, counted back from the quantity now.
    std::vector<int64_t> after(moves.size());
    for (size_t k = moves.size(); k-- > 0;) {
      after[k] = balance;
      balance -= moves[k].quantity;
    }
    for (size_t k = 0; k < moves.size(); ++k) table.addRow(moves[k].start, after[k]);
    return table;
  });
}

ReportTable readGoodsOutDetail(const Reply& reply) {
  return readWhole(reply, [&](PayloadReader& in) {
    ReportTable table(ReportKind::detail, reply);
    readRows<GoodsOutDetailRow>(table, in, reply_limits::kMostReportLines, [](const GoodsOutDetailRow&) {});
    // No document: the reply ends at its marker, without the totals.
    if (table.dataRowCount() == 0) return table;
    in.getText();  // the server's row count; the grid counts its own rows
    const std::string total = in.getText();
    table.totals = {big5("總數"), count(table.dataRowCount()), "", total};
    return table;
  });
}

namespace {

// Runs the stream through the inflater, handing each piece of output to
// `out`; false when the stream is not complete or would pass maxSize.
template <class Out>
bool inflateStream(std::string_view compressed, size_t maxSize, Out out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw BrokenReply("all-stock reply: the inflater did not start");
  char piece[1 << 16];
  size_t total = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = uInt(compressed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    result = inflate(&z, Z_NO_FLUSH);
    const size_t made = sizeof piece - z.avail_out;
    if (made > maxSize - total) {
      result = Z_BUF_ERROR;
      break;
    }
    out(piece, made, total);
    total += made;
    if (result == Z_OK && made == 0 && z.avail_in == 0) break;  // the stream stops short
  }
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

}  // namespace

Reply inflateReply(std::string_view compressed, size_t maxSize) {
  // Twice through the stream: once to learn the size, once into a buffer of
  // exactly that size, so no growing buffer ever holds the report twice.
  size_t size = 0;
  if (!inflateStream(compressed, maxSize, [&](const char*, size_t n, size_t) { size += n; })) {
    throw BrokenReply("all-stock reply does not inflate");
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(size + 1);
  inflateStream(compressed, size, [&](const char* piece, size_t n, size_t at) { std::copy_n(piece, n, buffer.get() + at); });
  buffer[size] = '\0';
  return Reply(std::move(buffer), size);
}

}  // namespace varnel::reports
