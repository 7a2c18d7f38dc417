// The reports about one branch: goods in and out per product over a period,
// stock on hand, stock at or below the minimum level, products without
// movement since a date, and the movements of one product.
//
// Per-product figures are gathered in one pass over the documents, in slots
// addressed through the product selection's sorted id index; a line whose
// product is not in the selection is ignored.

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
#include "server/operations/report_kinds.h"
#include "server/operations/report_lines.h"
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

// Raises the product's slot to the document's date when the date is later.
void noteMovement(std::vector<int32_t>& latest, const tarvoCursor<Product>& products, dbReference<Product> product,
                  dbDateTime when) {
  int32_t slot = products.indexOf(product.getOid());
  if (slot >= 0 && latest[size_t(slot)] < when.getStamp()) latest[size_t(slot)] = when.getStamp();
}

}  // namespace

template <class Doc>
void branchMovement(Exchange& x) {
  int32_t branch = x.in.getInt();
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  tarvoCursor<Product> products;
  dbQuery byName("order by name");
  if (products.select(byName) == 0 || !products.buildIndex()) {
    writeEndMarker(x.out);
    return;
  }
  std::vector<int64_t> sums(size_t(products.indexLength()), 0);
  dbQuery period;
  startPeriodQuery(period, &from, &to);
  period.appendText(" and cancel=false and branch=").addInt4(&branch);
  tarvoCursor<Doc> docs;
  if (docs.select(period) > 0) {
    forEachLine(docs, [&](const Doc&, const auto& line) {
      int32_t slot = products.indexOf(line.product.getOid());
      if (slot >= 0) sums[size_t(slot)] += line.quantity;
    });
  }
  for (Product* p = products.seek(0); p != nullptr; p = products.next()) {
    int64_t sum = sums[size_t(products.indexOf(products.currentId()))];
    if (sum == 0) continue;
    writeRow(MovementSumRow{oidText(products.currentId()).c_str(), p->barcode, p->id, p->name, amountText(sum).c_str()},
             x.out);
  }
  writeEndMarker(x.out);
}

template void branchMovement<SO>(Exchange& x);
template void branchMovement<PO>(Exchange& x);

void branchStock(Exchange& x) {
  dbReference<Branch> branch(oid_t(x.in.getInt()));
  tarvoCursor<Product> products;
  tarvoCursor<BranchInfo> lines;
  dbQuery byCategory("order by category,name");
  if (products.select(byCategory) > 0) {
    for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
      BranchInfo* line = stockLineAt(*p, branch, lines);
      if (line == nullptr || line->quantity <= 0) continue;
      writeRow(StockRow{p->barcode, p->id, line->quantity, p->name}, x.out);
    }
  }
  writeEndMarker(x.out);
}

void branchShortage(Exchange& x) {
  dbReference<Branch> branch(oid_t(x.in.getInt()));
  tarvoCursor<Product> products;
  tarvoCursor<BranchInfo> lines;
  dbQuery byCategory("order by category,name");
  if (products.select(byCategory) > 0) {
    for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
      int64_t total = 0;
      for (int32_t i = 0; i < p->branchInfos.length(); i++) {
        if (BranchInfo* line = lines.at(p->branchInfos[i])) total += line->quantity;
      }
      if (total < 0) continue;
      BranchInfo* line = stockLineAt(*p, branch, lines);
      if (line == nullptr || line->quantity > line->bound) continue;
      writeRow(StockRow{p->barcode, p->id, clampToInt32(int64_t(line->bound) - line->quantity), p->name}, x.out);
    }
  }
  writeEndMarker(x.out);
}

void branchWithoutMovement(Exchange& x, bool salesOnly) {
  int32_t branch = x.in.getInt();
  int32_t cutOff = x.in.getInt();
  tarvoCursor<Product> products;
  dbQuery inStock("quantity>0 order by category,name");
  if (products.select(inStock) == 0 || !products.buildIndex()) {
    writeEndMarker(x.out);
    return;
  }
  std::vector<int32_t> latest(size_t(products.indexLength()), 0);
  // Voided documents moved the goods when they were entered, so they count.
  dbQuery sales;
  sales.appendText("branch=").addInt4(&branch);
  tarvoCursor<SO> goodsOut;
  if (goodsOut.select(sales) > 0) {
    forEachLine(goodsOut, [&](const SO& doc, const SItem& line) {
      noteMovement(latest, products, line.product, doc.transDate);
    });
  }
  if (!salesOnly) {
    dbQuery receipts;
    receipts.appendText("branch=").addInt4(&branch);
    tarvoCursor<PO> goodsIn;
    if (goodsIn.select(receipts) > 0) {
      forEachLine(goodsIn, [&](const PO& doc, const PItem& line) {
        noteMovement(latest, products, line.product, doc.transDate);
      });
    }
    dbQuery transfers;
    transfers.appendText("to=").addInt4(&branch).appendText(" or from=").addInt4(&branch);
    tarvoCursor<Shift> shifts;
    if (shifts.select(transfers) > 0) {
      forEachLine(shifts, [&](const Shift& doc, const ShItem& line) {
        noteMovement(latest, products, line.product, doc.transDate);
      });
    }
  }
  dbReference<Branch> branchRef(oid_t{uint32_t(branch)});
  tarvoCursor<BranchInfo> lines;
  tarvoCursor<ProductCategory> categories;
  for (Product* p = products.seek(0); p != nullptr; p = products.next()) {
    BranchInfo* line = stockLineAt(*p, branchRef, lines);
    if (line == nullptr || line->quantity <= 0) continue;
    int32_t moved = latest[size_t(products.indexOf(products.currentId()))];
    if (moved >= cutOff) continue;
    writeRow(IdleRow{categoryName(categories, p->category), p->name, moved, line->quantity}, x.out);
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
