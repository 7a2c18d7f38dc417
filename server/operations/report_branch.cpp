// The reports about one branch: goods in and out per product over a period,
// stock on hand, stock at or below the minimum level, products without
// movement since a date, and the movements of one product.
//
// Per-product figures are gathered in one pass over the documents, kept only
// for the products a line names; a line whose product is not in the report's
// selection counts nowhere. Products are listed in the order of the report's
// selection, sorting only the listed ones (report_order.h).

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/operations/exchange.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "protocol/list_rows.h"
#include "protocol/report_rows.h"
#include "records/documents.h"
#include "server/operations/report_common.h"
#include "server/operations/report_kinds.h"
#include "server/operations/report_lines.h"
#include "server/operations/report_order.h"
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

template <class Doc>
void branchMovement(Exchange& x) {
  int32_t branch = x.in.getInt();
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  tarvoCursor<Product> products;
  std::unordered_map<oid_t, int64_t> sums;  // per product a line of the period names
  dbQuery period;
  startPeriodQuery(period, &from, &to);
  period.appendText(" and cancel=false and branch=").addInt4(&branch);
  tarvoCursor<Doc> docs;
  if (docs.select(period) > 0) {
    forEachLine(docs, [&](const Doc&, const auto& line) { sums[line.product.getOid()] += line.quantity; });
  }
  std::vector<oid_t> listed;
  for (const auto& [id, sum] : sums) {
    if (sum != 0) listed.push_back(id);
  }
  std::sort(listed.begin(), listed.end());
  // The selection passes by an id that names no product.
  selectInTableOrder(products, "order by name", listed);
  for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
    oid_t id = products.currentId();
    writeRow(MovementSumRow{oidText(id).c_str(), p->barcode, p->id, p->name, amountText(sums[id]).c_str()}, x.out);
  }
  writeEndMarker(x.out);
}

template void branchMovement<SO>(Exchange& x);
template void branchMovement<PO>(Exchange& x);

void branchStock(Exchange& x) {
  dbReference<Branch> branch(oid_t(x.in.getInt()));
  tarvoCursor<BranchInfo> lines;
  std::unordered_map<oid_t, int32_t> quantity;  // of each listed product at the branch
  ProductListing listing;
  listing.scan([&](const Product& p, oid_t id) {
    BranchInfo* line = stockLineAt(p, branch, lines);
    if (line == nullptr || line->quantity <= 0) return false;
    quantity[id] = line->quantity;
    return true;
  });
  tarvoCursor<Product> products;
  listing.selectInOrder(products, "order by category,name");
  for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
    oid_t id = products.currentId();
    writeRow(StockRow{p->barcode, p->id, quantity[id], p->name}, x.out);
  }
  writeEndMarker(x.out);
}

void branchShortage(Exchange& x) {
  dbReference<Branch> branch(oid_t(x.in.getInt()));
  tarvoCursor<BranchInfo> lines;
  std::unordered_map<oid_t, int32_t> shortage;  // of each listed product at the branch
  ProductListing listing;
  listing.scan([&](const Product& p, oid_t id) {
    // One walk over the lines: their total, and the first line at the
    // branch (the product's line there, as stockLineAt finds it).
    int64_t total = 0;
    bool atBranch = false;
    int32_t quantity = 0, bound = 0;
    for (int32_t i = 0; i < p.branchInfos.length(); i++) {
      BranchInfo* line = lines.at(p.branchInfos[i]);
      if (line == nullptr) continue;
      total += line->quantity;
      if (!atBranch && line->branch == branch) {
        atBranch = true;
        quantity = line->quantity;
        bound = line->bound;
      }
    }
    if (total < 0 || !atBranch || quantity > bound) return false;
    shortage[id] = clampToInt32(int64_t(bound) - quantity);
    return true;
  });
  tarvoCursor<Product> products;
  listing.selectInOrder(products, "order by category,name");
  for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
    oid_t id = products.currentId();
    writeRow(StockRow{p->barcode, p->id, shortage[id], p->name}, x.out);
  }
  writeEndMarker(x.out);
}

void branchWithoutMovement(Exchange& x, bool salesOnly) {
  int32_t branch = x.in.getInt();
  int32_t cutOff = x.in.getInt();
  // The latest movement of each product a line of the branch names.
  std::unordered_map<oid_t, int32_t> latest;
  auto moved = [&latest](const auto& doc, const auto& line) {
    int32_t& slot = latest[line.product.getOid()];
    if (slot < doc.transDate.getStamp()) slot = doc.transDate.getStamp();
  };
  // Voided documents moved the goods when they were entered, so they count.
  dbQuery sales;
  sales.appendText("branch=").addInt4(&branch);
  tarvoCursor<SO> goodsOut;
  if (goodsOut.select(sales) > 0) forEachLine(goodsOut, moved);
  if (!salesOnly) {
    dbQuery receipts;
    receipts.appendText("branch=").addInt4(&branch);
    tarvoCursor<PO> goodsIn;
    if (goodsIn.select(receipts) > 0) forEachLine(goodsIn, moved);
    dbQuery transfers;
    transfers.appendText("to=").addInt4(&branch).appendText(" or from=").addInt4(&branch);
    tarvoCursor<Shift> shifts;
    if (shifts.select(transfers) > 0) forEachLine(shifts, moved);
  }
  dbReference<Branch> branchRef(oid_t{uint32_t(branch)});
  tarvoCursor<BranchInfo> lines;
  struct Idle {
    int32_t moved, quantity;
  };
  std::unordered_map<oid_t, Idle> idle;  // of each listed product
  ProductListing listing;
  listing.scan([&](const Product& p, oid_t id) {
    // The products of the selection "quantity>0": total stock above 0.
    if (p.quantity <= 0) return ProductListing::notSelected;
    BranchInfo* line = stockLineAt(p, branchRef, lines);
    if (line == nullptr || line->quantity <= 0) return ProductListing::notListed;
    auto found = latest.find(id);
    int32_t when = found != latest.end() ? found->second : 0;
    if (when >= cutOff) return ProductListing::notListed;
    idle[id] = Idle{when, line->quantity};
    return ProductListing::listed;
  });
  tarvoCursor<Product> products;
  tarvoCursor<ProductCategory> categories;
  listing.selectInOrder(products, "quantity>0 order by category,name");
  for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
    oid_t id = products.currentId();
    writeRow(IdleRow{categoryName(categories, p->category), p->name, idle[id].moved, idle[id].quantity}, x.out);
  }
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
