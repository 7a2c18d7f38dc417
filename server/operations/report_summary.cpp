// The reports over all branches: the cross tables of goods in and goods out
// per product and branch, the goods-out documents behind one cell of them,
// and the compressed total stock of every product.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/operations/exchange.h"
#include "channel/tzlib.h"
#include "engine286/oid_table_map.h"
#include "engine286/query.h"
#include "engine286/schema.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "platform/stream.h"
#include "protocol/list_rows.h"
#include "protocol/report_rows.h"
#include "records/documents.h"
#include "server/operations/report_common.h"
#include "server/operations/report_figures.h"
#include "server/operations/report_kinds.h"
#include "server/operations/report_lines.h"
#include "server/operations/report_order.h"
#include "server/operations/report_products.h"

namespace varnel::reports {

namespace {

constexpr int kStockCompressionLevel = 6;

// The sums of a cross table, kept for what moved only: a sum per product and
// branch row that a line reached, and the totals per product and per row.
// Lines are added whatever they name; once all are in, the products a line
// named are checked to be stored in one look at the table map, and what a
// line of any other count nowhere. The caller adds only lines whose branch
// is stored.
class CrossSums {
 public:
  explicit CrossSums(size_t branchRows) : rowTotals(branchRows, 0) {}

  void add(oid_t product, size_t row, int64_t quantity) {
    if (product != 0) cellOf[key(product, row)] += quantity;
  }
  // Once every line is added: the stored products whose total over the
  // branches is not 0, ascending.
  std::vector<oid_t> listedProducts(dbOidTableMap& map, const dbTableDescriptor* products) {
    std::vector<std::pair<uint64_t, int64_t>> all;
    all.reserve(cellOf.size());
    cellOf.forEach([&](uint64_t cell, int64_t sum) { all.emplace_back(cell, sum); });
    std::sort(all.begin(), all.end());
    std::vector<oid_t> named, stored;
    for (const auto& cell : all) {
      if (named.empty() || named.back() != productOf(cell)) named.push_back(productOf(cell));
    }
    map.rowsOf(named.data(), named.size(), products, stored);
    // Both ascending: the cells of stored products are kept.
    cells.clear();
    size_t next = 0;
    for (const auto& cell : all) {
      while (next < stored.size() && stored[next] < productOf(cell)) next++;
      if (next < stored.size() && stored[next] == productOf(cell)) cells.push_back(cell);
    }
    std::vector<oid_t> listed;
    for (size_t at = 0; at < cells.size();) {
      oid_t product = productOf(cells[at]);
      firstCell[product] = uint32_t(at + 1);
      int64_t total = 0;
      for (; at < cells.size() && productOf(cells[at]) == product; at++) {
        total += cells[at].second;
        rowTotals[rowOf(cells[at])] += cells[at].second;
      }
      productTotals[product] = total;
      if (total != 0) listed.push_back(product);
    }
    return listed;
  }
  int64_t productTotal(oid_t product) const { return *productTotals.find(product); }
  int64_t rowTotal(size_t row) const { return rowTotals[row]; }
  // The branch rows a listed product moved in, ascending, with their sums.
  std::span<const std::pair<uint64_t, int64_t>> cellsOf(oid_t product) const {
    const uint32_t* first = firstCell.find(product);
    if (first == nullptr) return {};
    size_t from = *first - 1, to = from;
    while (to < cells.size() && productOf(cells[to]) == product) ++to;
    return {cells.data() + from, to - from};
  }
  size_t cellCount() const { return cells.size(); }
  static size_t rowOf(const std::pair<uint64_t, int64_t>& cell) { return size_t(uint32_t(cell.first)); }

 private:
  static uint64_t key(oid_t product, size_t row) { return (uint64_t(product) << 32) | uint32_t(row); }
  static oid_t productOf(const std::pair<uint64_t, int64_t>& cell) { return oid_t(cell.first >> 32); }

  FigureTable<uint64_t, int64_t> cellOf;               // (product, row) -> sum, as lines came
  std::vector<std::pair<uint64_t, int64_t>> cells;     // those of stored products, ascending by product and row
  FigureTable<oid_t, uint32_t> firstCell;              // a stored product -> its first cell + 1
  FigureTable<oid_t, int64_t> productTotals;           // over the stored branches
  std::vector<int64_t> rowTotals;                      // over all stored products
};

}  // namespace

// What a listed product's row shows besides its sums, gathered under the lock.
struct CrossRow {
  oid_t id;
  std::string name;
  int64_t stock, excess, shortage;  // over all its lines, as they are now
};

// The sums cost the lines of the period and the rows listed: nothing is kept
// or walked per product that did not move, nor per branch it did not move in.
// What the table shows is gathered under the lock; the reply, many megabytes
// at a large chain, is written after the lock is let go, so that the other
// sessions wait for the gathering alone.
template <class Doc>
void crossTable(dbDatabase& db, ProductNameOrder& byName, Exchange& x) {
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  std::vector<std::string> branchNames;  // in stored order
  std::vector<CrossRow> rows;            // in the order of "order by name"
  size_t branchRows = 0;
  std::optional<CrossSums> gathered;
  {
    tarvoCursor<Branch> branches;
    int32_t branchCount = branches.selectAll();
    x.out.putInt(branchCount + 1);
    tarvoCursor<Product> products;
    if (products.selectAll() == 0) {
      writeEndMarker(x.out);
      return;
    }
    branchRows = size_t(branchCount);
    std::unordered_map<oid_t, size_t> rowOf;
    for (Branch* b = branches.seek(0); b != nullptr && branchNames.size() < branchRows; b = branches.next()) {
      rowOf.emplace(branches.currentId(), branchNames.size());
      branchNames.emplace_back(b->name);
    }

    CrossSums& sums = gathered.emplace(branchRows);
    dbQuery period;
    startPeriodQuery(period, &from, &to);
    period.appendText(" and cancel=false");
    tarvoCursor<Doc> docs;
    if (docs.select(period) > 0) {
      forEachLine(docs, [&](const Doc& doc, const auto& line) {
        auto row = rowOf.find(doc.branch.getOid());
        if (row == rowOf.end()) return;  // a branch no longer stored
        sums.add(line.product.getOid(), row->second, line.quantity);
      });
    }
    std::vector<oid_t> listed =
        sums.listedProducts(dbOidTableMap::of(db), dbFindBoundTable(db, Product::dbTableName));
    rows.reserve(size_t(selectInNameOrder(products, listed, byName)));
    StoredStockLines lines(db);
    SelectedProducts(products).forEach([&](const SelectedProducts::Shown& p) {
      CrossRow row{p.id, p.name, 0, 0, 0};
      lines.of(p.lines, [&row](const StoredProducts::Line& line) {
        row.stock += line.quantity;
        if (line.quantity < line.bound) {
          row.shortage += int64_t(line.bound) - line.quantity;
        } else {
          row.excess += int64_t(line.quantity) - line.bound;
        }
      });
      rows.push_back(std::move(row));
    });
  }
  // The dispatch loop still waits for the batch the report saw before the
  // reply goes (dbDatabase::softCommit); the cursors above are done.
  db.softCommit();
  const CrossSums& sums = *gathered;

  x.out.putText("ID");
  x.out.putText(big5("貨品名稱").c_str());
  for (const std::string& name : branchNames) x.out.putText(name.c_str());
  for (const char* title : {"總數", "存量", "多出", "缺少"}) x.out.putText(big5(title).c_str());

  // The rows are mostly the amount 0 (two bytes); the rest is a little per
  // row and per sum. Reserved at once, a reply of many megabytes is written
  // without being copied as it grows.
  x.out.reserveMore(rows.size() * (2 * branchRows + 160) + sums.cellCount() * 24 + branchRows * 40 + 256);
  // A row is mostly the amount 0: runs of it are copied whole.
  std::string zeros;
  for (size_t b = 0; b < branchRows; b++) zeros.append("0", 2);
  int64_t stockSum = 0, excessSum = 0, shortageSum = 0;
  for (const CrossRow& r : rows) {
    x.out.putText(std::to_string(int32_t(r.id)).c_str());
    x.out.putText(r.name.c_str());
    size_t row = 0;
    for (const auto& cell : sums.cellsOf(r.id)) {
      x.out.putBytes(zeros.data(), 2 * (CrossSums::rowOf(cell) - row));
      putAmount(x, cell.second);
      row = CrossSums::rowOf(cell) + 1;
    }
    x.out.putBytes(zeros.data(), 2 * (branchRows - row));
    putAmount(x, sums.productTotal(r.id));
    putAmount(x, r.stock);
    putAmount(x, r.excess);
    putAmount(x, r.shortage);
    stockSum += r.stock;
    excessSum += r.excess;
    shortageSum += r.shortage;
  }

  // The grand total counts every product; stock, excess and shortage only the
  // listed ones.
  x.out.putText("ID");
  x.out.putText((big5("總數 (") + std::to_string(rows.size()) + "):").c_str());
  int64_t grandTotal = 0;
  for (size_t b = 0; b < branchRows; b++) {
    putAmount(x, sums.rowTotal(b));
    grandTotal += sums.rowTotal(b);
  }
  putAmount(x, grandTotal);
  putAmount(x, stockSum);
  putAmount(x, excessSum);
  putAmount(x, shortageSum);
  writeEndMarker(x.out);
}

template void crossTable<PO>(dbDatabase& db, ProductNameOrder& byName, Exchange& x);
template void crossTable<SO>(dbDatabase& db, ProductNameOrder& byName, Exchange& x);

void goodsOutDetail(Exchange& x) {
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  std::string branchName = x.in.getText();
  // The name is a bound value: a quote in it is just a character that no
  // branch name holds.
  dbQuery byName;
  byName.appendText("name=").bindValue(branchName);
  tarvoCursor<Branch> branches;
  if (branches.select(byName) == 0) {
    x.out.putInt(0);
    return;
  }
  Branch* branch = branches.get();
  // The product is named by its object id as decimal text; any other text
  // names nothing.
  std::string productText = x.in.getText();
  int32_t productOid = 0;
  try {
    productOid = parseDecimalInt(productText);
  } catch (const ConvertError&) {
    x.out.putInt(0);
    return;
  }
  tarvoCursor<Product> products;
  if (productOid <= 0 || products.at(dbReference<Product>(oid_t(uint32_t(productOid)))) == nullptr) {
    x.out.putInt(0);
    return;
  }

  int32_t branchOid = int32_t(branches.currentId());
  dbQuery period;
  startPeriodQuery(period, &from, &to);
  period.appendText(" and branch=").addInt4(&branchOid).appendText(" and cancel=false order by transDate.stamp");
  tarvoCursor<SO> docs;
  tarvoCursor<Employee> employees;
  int64_t total = 0;
  int32_t rows = 0;
  if (docs.select(period) > 0) {
    StoredLines<SItem> items(*docs.getDatabase());
    for (SO* doc = docs.currentOrNull(); doc != nullptr; doc = docs.next()) {
      int64_t sum = 0;
      items.of(doc->items, [&](const SItem& line) {
        if (int32_t(line.product.getOid()) == productOid) sum += line.quantity;
      });
      if (sum == 0) continue;
      Employee* employee = employees.at(doc->employee);
      writeRow(GoodsOutDetailRow{doc->transDate.getStamp(), (std::string(branch->so) + std::to_string(doc->id)).c_str(),
                                 employee != nullptr ? employee->name : "", amountText(sum).c_str()},
               x.out);
      total += sum;
      rows += 1;
    }
  }
  x.out.putInt(0);
  x.out.putText(std::to_string(rows).c_str());
  putAmount(x, total);
}

namespace {

// Deflates bytes into a zlib stream; false when zlib fails.
bool deflateBytes(const char* bytes, size_t n, std::vector<char>* out) {
  TMemoryStream plain(std::vector<char>(bytes, bytes + n));
  TMemoryStream packed;
  TZlib zlib;
  if (zlib.Compress(&plain, &packed, kStockCompressionLevel) != 0) return false;
  *out = packed.bytes();
  return true;
}

}  // namespace

bool allStock(dbDatabase& db, Exchange& x) {
  size_t start = x.out.size();
  {
    tarvoCursor<Product> products;
    CategoryNames categories;
    // Only the products in stock are sorted. Should two of them tie while
    // some product is not in stock, the whole table is sorted as it always
    // was, so that the ties fall where they did (report_order.h).
    int everyProductCount = products.selectAll();
    dbQuery inStock("quantity>0 order by category,name");
    dbQuery everyProduct("order by category,name");
    int inStockCount = products.select(inStock);
    if (inStockCount > 1 && inStockCount < everyProductCount && neighboursTie(products, inStock)) {
      products.select(everyProduct);
    }
    for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
      if (p->quantity <= 0) continue;
      writeRow(AllStockRow{categories.of(p->category), p->name, p->quantity}, x.out);
    }
  }
  writeEndMarker(x.out);
  // The rows are written: the compression, the longest step, runs after the
  // lock is let go. The dispatch loop still waits for the batch the report
  // saw before the reply goes (dbDatabase::softCommit).
  db.softCommit();
  // The client always inflates this reply, so a failure sends the stream of
  // an empty report rather than plain rows; when even that fails the session
  // ends without a reply.
  std::vector<char> packed;
  bool ok = deflateBytes(x.out.data() + start, x.out.size() - start, &packed);
  if (!ok) ok = deflateBytes("", 1, &packed);
  x.out.truncate(start);
  if (!ok) return false;
  x.out.putBytes(packed.data(), packed.size());
  return true;
}

}  // namespace varnel::reports
