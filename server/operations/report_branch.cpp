// The reports about one branch: goods in and out per product over a period,
// stock on hand, stock at or below the minimum level, products without
// movement since a date, and the movements of one product.
//
// Per-product figures are gathered in one pass over the documents, kept only
// for the products a line names; a line whose product is not in the report's
// selection counts nowhere. Document lines, products and stock lines are read
// in place (report_lines.h, report_products.h). Products are listed in the
// order of the report's selection, sorting only the listed ones
// (report_order.h).

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/operations/exchange.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "protocol/list_rows.h"
#include "protocol/report_rows.h"
#include "records/documents.h"
#include "server/operations/report_common.h"
#include "server/operations/report_figures.h"
#include "server/operations/report_kinds.h"
#include "server/operations/report_lines.h"
#include "server/operations/report_order.h"
#include "server/operations/report_products.h"
#include "server/operations/stock_lines.h"

namespace varnel::reports {

namespace {

const char* const kGoodsOut = "出貨";
const char* const kGoodsIn = "入貨";
const char* const kCorrection = "存貨更正";
const char* const kTransferOutTo = "調貨出到";
const char* const kTransferFrom = "由";
const char* const kTransferIn = "調貨入";

const char* numberPrefix(const Branch& b, const PO*) { return b.po; }
const char* numberPrefix(const Branch& b, const SO*) { return b.so; }

std::string oidText(oid_t oid) { return std::to_string(int32_t(oid)); }

}  // namespace

// What the rows show is gathered under the lock, the product's texts copied;
// the amounts are formatted and the rows written once it is let go.
template <class Doc>
void branchMovement(dbDatabase& db, ProductNameOrder& byName, Exchange& x) {
  int32_t branch = x.in.getInt();
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  struct Row {
    int64_t sum;
    oid_t id;
    uint32_t texts;  // where its barcode, code and name begin in `texts`, each ending in NUL
  };
  std::vector<Row> rows;  // in the order of "order by name"
  std::string texts;
  {
    tarvoCursor<Product> products;
    FigureTable<oid_t, int64_t> sums;  // per product a line of the period names
    dbQuery period;
    startPeriodQuery(period, &from, &to);
    period.appendText(" and cancel=false and branch=").addInt4(&branch);
    tarvoCursor<Doc> docs;
    if (docs.select(period) > 0) {
      forEachLine(docs, [&](const Doc&, const auto& line) { sums[line.product.getOid()] += line.quantity; });
    }
    std::vector<oid_t> listed;
    sums.forEach([&](oid_t id, int64_t sum) {
      if (sum != 0) listed.push_back(id);
    });
    std::sort(listed.begin(), listed.end());
    // The selection passes by an id that names no product.
    rows.reserve(size_t(selectInNameOrder(products, listed, byName)));
    SelectedProducts(products).forEach([&](const SelectedProducts::Shown& p) {
      dbCheck(texts.size() < UINT32_MAX);
      rows.push_back(Row{*sums.find(p.id), p.id, uint32_t(texts.size())});
      for (const char* text : {p.barcode, p.code, p.name}) texts.append(text).push_back('\0');
    });
  }
  // The dispatch loop still waits for the batch the report saw before the
  // reply goes (dbDatabase::softCommit); the cursors above are done.
  db.softCommit();
  for (const Row& row : rows) {
    const char* barcode = texts.data() + row.texts;
    const char* code = barcode + std::strlen(barcode) + 1;
    const char* name = code + std::strlen(code) + 1;
    writeRow(MovementSumRow{oidText(row.id).c_str(), barcode, code, name, amountText(row.sum).c_str()}, x.out);
  }
  writeEndMarker(x.out);
}

template void branchMovement<SO>(dbDatabase& db, ProductNameOrder& byName, Exchange& x);
template void branchMovement<PO>(dbDatabase& db, ProductNameOrder& byName, Exchange& x);

void branchStock(Exchange& x) {
  oid_t branch = oid_t(uint32_t(x.in.getInt()));
  FigureTable<oid_t, int32_t> quantity;  // of each listed product at the branch
  ProductListing listing;
  tarvoCursor<Product> products;
  StoredProducts(*products.getDatabase()).forEach([&](const StoredProducts::Stocked& p) {
    const StoredProducts::Line* line = p.lineAt(branch);
    bool listed = line != nullptr && line->quantity > 0;
    if (listed) quantity[p.id] = line->quantity;
    listing.add(p.id, listed ? ProductListing::listed : ProductListing::notListed);
  });
  listing.selectInOrder(products, "order by category,name");
  SelectedProducts(products).forEach([&](const SelectedProducts::Shown& p) {
    writeRow(StockRow{p.barcode, p.code, *quantity.find(p.id), p.name}, x.out);
  });
  writeEndMarker(x.out);
}

void branchShortage(Exchange& x) {
  oid_t branch = oid_t(uint32_t(x.in.getInt()));
  FigureTable<oid_t, int32_t> shortage;  // of each listed product at the branch
  ProductListing listing;
  tarvoCursor<Product> products;
  StoredProducts(*products.getDatabase()).forEach([&](const StoredProducts::Stocked& p) {
    int64_t total = 0;  // over every line
    for (size_t i = 0; i < p.lineCount; i++) total += p.lines[i].quantity;
    const StoredProducts::Line* line = p.lineAt(branch);
    bool listed = total >= 0 && line != nullptr && line->quantity <= line->bound;
    if (listed) shortage[p.id] = clampToInt32(int64_t(line->bound) - line->quantity);
    listing.add(p.id, listed ? ProductListing::listed : ProductListing::notListed);
  });
  listing.selectInOrder(products, "order by category,name");
  SelectedProducts(products).forEach([&](const SelectedProducts::Shown& p) {
    writeRow(StockRow{p.barcode, p.code, *shortage.find(p.id), p.name}, x.out);
  });
  writeEndMarker(x.out);
}

namespace {

// The documents of one kind, newest first, each fetched in turn.
template <class Doc>
class NewestFirst {
 public:
  NewestFirst() {
    dbQuery newestFirst("order by transDate.stamp desc");
    docs.select(newestFirst);
  }
  Doc* current() { return docs.currentOrNull(); }
  void advance() {
    if (docs.next() == nullptr) done = true;
  }
  // The current document's stamp; below every stamp once none is left.
  int64_t stamp() { return done || docs.currentOrNull() == nullptr ? INT64_MIN : docs.get()->transDate.getStamp(); }

 private:
  tarvoCursor<Doc> docs;
  bool done = false;
};

// A product with stock at the branch, and its latest movement there.
struct Idle {
  oid_t id;
  int32_t quantity;  // at the branch
  int32_t moved;     // the stamp of its latest movement, 0 when none
};

// Sets `moved` of each product to the stamp of the newest document that
// moved it at the branch (goods out, and unless salesOnly goods in and
// transfers from or to it), voided ones included, at least 0. The documents
// are read newest first, across the kinds by date, so that the first
// movement met is the latest, and the reading stops once every product has
// met one.
void findLatestMovements(dbDatabase& db, oid_t branch, bool salesOnly, std::vector<Idle>& products) {
  FigureTable<oid_t, uint32_t> waiting(products.size());  // product -> its place + 1, until it moved
  for (size_t i = 0; i < products.size(); i++) waiting[products[i].id] = uint32_t(i + 1);
  size_t unmoved = products.size();
  auto movedBy = [&](int64_t when, auto& stored, const auto& refs) {
    stored.of(refs, [&](const auto& line) {
      uint32_t* place = waiting.find(line.product.getOid());
      if (place == nullptr || *place == 0) return;
      products[*place - 1].moved = int32_t(std::max<int64_t>(when, 0));
      *place = 0;
      unmoved -= 1;
    });
  };
  NewestFirst<SO> sales;
  std::optional<NewestFirst<PO>> receipts;
  std::optional<NewestFirst<Shift>> transfers;
  if (!salesOnly) {
    receipts.emplace();
    transfers.emplace();
  }
  StoredLines<SItem> salesLines(db);
  StoredLines<PItem> receiptLines(db);
  StoredLines<ShItem> transferLines(db);
  while (unmoved > 0) {
    int64_t s = sales.stamp(), r = receipts ? receipts->stamp() : INT64_MIN;
    int64_t t = transfers ? transfers->stamp() : INT64_MIN;
    if (s == INT64_MIN && r == INT64_MIN && t == INT64_MIN) break;
    if (s >= r && s >= t) {
      SO* doc = sales.current();
      if (doc->branch.getOid() == branch) movedBy(s, salesLines, doc->items);
      sales.advance();
    } else if (r >= t) {
      PO* doc = receipts->current();
      if (doc->branch.getOid() == branch) movedBy(r, receiptLines, doc->pItems);
      receipts->advance();
    } else {
      Shift* doc = transfers->current();
      if (doc->to.getOid() == branch || doc->from.getOid() == branch) movedBy(t, transferLines, doc->items);
      transfers->advance();
    }
  }
}

}  // namespace

// Only the products with stock at the branch can be listed, so only their
// latest movement is looked for: a report whose products all moved since the
// cut-off reads only the documents since. A product that never moved at the
// branch makes it read the whole history (no index leads from a product to
// its lines).
void branchWithoutMovement(Exchange& x, bool salesOnly) {
  int32_t branch = x.in.getInt();
  int32_t cutOff = x.in.getInt();
  const oid_t branchOid = oid_t(uint32_t(branch));
  std::vector<Idle> idle;            // the products with stock at the branch, stored order
  std::vector<bool> selected;        // by product in stored order: "quantity>0", total stock above 0
  std::vector<int32_t> idleAt;       // by product in stored order: its place in `idle`, or -1
  tarvoCursor<Product> products;
  dbDatabase& db = *products.getDatabase();
  StoredProducts(db).forEach([&](const StoredProducts::Stocked& p) {
    selected.push_back(p.total > 0);
    idleAt.push_back(-1);
    if (p.total <= 0) return;
    const StoredProducts::Line* line = p.lineAt(branchOid);
    if (line == nullptr || line->quantity <= 0) return;
    idleAt.back() = int32_t(idle.size());
    idle.push_back(Idle{p.id, line->quantity, 0});
  });
  // A movement is never before 0, so no product is listed at a cut-off of 0
  // or earlier.
  if (cutOff > 0 && !idle.empty()) findLatestMovements(db, branchOid, salesOnly, idle);

  FigureTable<oid_t, uint32_t> listedAt(idle.size());  // product -> its place in `idle` + 1
  ProductListing listing;
  for (size_t i = 0; i < selected.size(); i++) {
    int32_t at = idleAt[i];
    if (!selected[i]) {
      listing.add(0, ProductListing::notSelected);
    } else if (at < 0 || cutOff <= 0 || idle[size_t(at)].moved >= cutOff) {
      listing.add(0, ProductListing::notListed);
    } else {
      listing.add(idle[size_t(at)].id, ProductListing::listed);
      listedAt[idle[size_t(at)].id] = uint32_t(at + 1);
    }
  }
  CategoryNames categories;
  listing.selectInOrder(products, "quantity>0 order by category,name");
  SelectedProducts(products).forEach([&](const SelectedProducts::Shown& p) {
    const Idle& c = idle[*listedAt.find(p.id) - 1];
    writeRow(IdleRow{categories.of(p.category), p.name, c.moved, c.quantity}, x.out);
  });
  writeEndMarker(x.out);
}

namespace {

// The rows of "B_PRODUCT", one group per kind of movement.
class MovementRows {
 public:
  MovementRows(Exchange& x, const Branch& branch, int32_t product, int32_t from, int32_t to)
      : x(x), branch(branch), branchOid(branch.oid), product(product), from(from), to(to) {}

  // Goods out (negative) or goods in (positive) at the branch.
  template <class Doc>
  void documents(const char* text, int sign) {
    dbQuery query;
    startPeriodQuery(query, &from, &to);
    query.appendText(" and cancel=false and branch=").addInt4(&branchOid).appendText(" order by transDate.stamp");
    tarvoCursor<Doc> docs;
    if (docs.select(query) == 0) return;
    std::string label = big5(text);
    std::string prefix = numberPrefix(branch, static_cast<const Doc*>(nullptr));
    forEachLine(docs, [&](const Doc& doc, const auto& line) {
      if (int32_t(line.product.getOid()) != product) return;
      row(doc.transDate, label, prefix + std::to_string(doc.id), sign * int64_t(line.quantity));
    });
  }

  void corrections() {
    dbQuery query;
    startPeriodQuery(query, &from, &to);
    query.appendText(" and cancel=false and product=").addInt4(&product);
    query.appendText(" and branch=").addInt4(&branchOid).appendText(" order by transDate.stamp");
    tarvoCursor<Stock> stock;
    if (stock.select(query) == 0) return;
    std::string label = big5(kCorrection);
    for (Stock* s = stock.currentOrNull(); s != nullptr; s = stock.next()) row(s->transDate, label, "", s->quantity);
  }

  // Transfers out of the branch carry its own transfer number; transfers in
  // carry the source branch's, which is their document number.
  void transfers(bool outgoing) {
    dbQuery query;
    startPeriodQuery(query, &from, &to);
    query.appendText(outgoing ? " and cancel=false and from=" : " and cancel=false and to=").addInt4(&branchOid);
    query.appendText(" order by transDate.stamp");
    tarvoCursor<Shift> shifts;
    if (shifts.select(query) == 0) return;
    tarvoCursor<Branch> others;
    forEachLine(shifts, [&](const Shift& doc, const ShItem& line) {
      if (int32_t(line.product.getOid()) != product) return;
      Branch* other = others.at(outgoing ? doc.to : doc.from);
      std::string otherName = other != nullptr ? other->name : "";
      if (outgoing) {
        row(doc.transDate, big5(kTransferOutTo) + otherName, branch.shift + std::to_string(doc.id),
            -int64_t(line.quantity));
      } else {
        std::string sourcePrefix = other != nullptr ? other->shift : "";
        row(doc.transDate, big5(kTransferFrom) + otherName + big5(kTransferIn), sourcePrefix + std::to_string(doc.id),
            line.quantity);
      }
    });
  }

 private:
  void row(dbDateTime when, const std::string& kind, const std::string& number, int64_t quantity) {
    writeRow(ProductMovementRow{when.getStamp(), kind.c_str(), number.c_str(), clampToInt32(quantity)}, x.out);
  }

  Exchange& x;
  const Branch& branch;  // the report's branch, fetched for the whole request
  int32_t branchOid;     // bound in the queries
  int32_t product;       // bound in the queries
  int32_t from, to;      // the period, both ends included; bound in the queries
};

}  // namespace

void productMovement(Exchange& x) {
  int32_t productOid = x.in.getInt();
  int32_t branchOid = x.in.getInt();
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  tarvoCursor<Product> products;
  tarvoCursor<Branch> branches;
  Product* p = products.at(dbReference<Product>(oid_t(uint32_t(productOid))));
  Branch* b = branches.at(dbReference<Branch>(oid_t(uint32_t(branchOid))));
  if (p == nullptr || b == nullptr) {
    x.out.putInt(0);
    x.out.putInt(0);
    return;
  }
  MovementRows rows(x, *b, productOid, from, to);
  rows.documents<SO>(kGoodsOut, -1);
  rows.documents<PO>(kGoodsIn, 1);
  rows.corrections();
  rows.transfers(true);
  rows.transfers(false);
  // A product without a line for the branch holds nothing there.
  tarvoCursor<BranchInfo> lines;
  BranchInfo* line = stockLineAt(*p, dbReference<Branch>(oid_t(uint32_t(branchOid))), lines);
  x.out.putInt(0);
  x.out.putInt(line != nullptr ? line->quantity : 0);
}

}  // namespace varnel::reports
