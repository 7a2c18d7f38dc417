// The reports over all branches: the cross tables of goods in and goods out
// per product and branch, the goods-out documents behind one cell of them,
// and the compressed total stock of every product.

#include <string>
#include <unordered_map>
#include <vector>

#include "server/operations/exchange.h"
#include "channel/tzlib.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "platform/stream.h"
#include "protocol/list_rows.h"
#include "protocol/report_rows.h"
#include "records/documents.h"
#include "server/operations/report_common.h"
#include "server/operations/report_kinds.h"
#include "server/operations/report_lines.h"

namespace varnel::reports {

namespace {

constexpr int kStockCompressionLevel = 6;

// nb x np sums: rows are the branches in stored order and then the totals
// over all branches; columns the products by their place in the sorted id
// index and then the totals over all products.
class CrossSums {
 public:
  CrossSums(size_t rows, size_t columns) : columns(columns), cells(rows * columns, 0) {}
  int64_t& at(size_t row, size_t column) { return cells[row * columns + column]; }

 private:
  size_t columns;
  std::vector<int64_t> cells;  // row-major
};

}  // namespace

template <class Doc>
void crossTable(Exchange& x) {
  int32_t from = x.in.getInt();
  int32_t to = x.in.getInt();
  tarvoCursor<Branch> branches;
  int32_t branchCount = branches.selectAll();
  int32_t nb = branchCount + 1;
  x.out.putInt(nb);
  tarvoCursor<Product> products;
  dbQuery byName("order by name");
  if (products.select(byName) == 0 || !products.buildIndex()) {
    writeEndMarker(x.out);
    return;
  }
  size_t rows = size_t(nb), columns = size_t(products.indexLength()) + 1;
  size_t totalRow = rows - 1, totalColumn = columns - 1;
  CrossSums sums(rows, columns);

  // Branch names and rows, in stored order.
  std::vector<std::string> branchNames;
  std::unordered_map<oid_t, size_t> rowOf;
  for (Branch* b = branches.seek(0); b != nullptr && branchNames.size() < totalRow; b = branches.next()) {
    rowOf.emplace(branches.currentId(), branchNames.size());
    branchNames.emplace_back(b->name);
  }

  dbQuery period;
  startPeriodQuery(period, &from, &to);
  period.appendText(" and cancel=false");
  tarvoCursor<Doc> docs;
  if (docs.select(period) > 0) {
    forEachLine(docs, [&](const Doc& doc, const auto& line) {
      int32_t column = products.indexOf(line.product.getOid());
      if (column < 0) return;
      auto row = rowOf.find(doc.branch.getOid());
      if (row == rowOf.end()) return;  // a branch no longer stored
      sums.at(row->second, size_t(column)) += line.quantity;
    });
  }

  x.out.putText("ID");
  x.out.putText(big5("貨品名稱").c_str());
  for (const std::string& name : branchNames) x.out.putText(name.c_str());
  for (const char* title : {"總數", "存量", "多出", "缺少"}) x.out.putText(big5(title).c_str());

  for (size_t b = 0; b < totalRow; b++) {
    for (size_t p = 0; p < totalColumn; p++) {
      sums.at(b, totalColumn) += sums.at(b, p);
      sums.at(totalRow, p) += sums.at(b, p);
    }
  }

  tarvoCursor<BranchInfo> lines;
  int64_t stockSum = 0, excessSum = 0, shortageSum = 0;
  int32_t listed = 0;
  for (Product* p = products.seek(0); p != nullptr; p = products.next()) {
    int32_t column = products.indexOf(products.currentId());
    if (column < 0 || sums.at(totalRow, size_t(column)) == 0) continue;
    x.out.putText(std::to_string(int32_t(products.currentId())).c_str());
    x.out.putText(p->name);
    for (size_t b = 0; b <= totalRow; b++) putAmount(x, sums.at(b, size_t(column)));
    int64_t stock = 0, excess = 0, shortage = 0;
    for (int32_t i = 0; i < p->branchInfos.length(); i++) {
      BranchInfo* line = lines.at(p->branchInfos[i]);
      if (line == nullptr) continue;
      stock += line->quantity;
      if (line->quantity < line->bound) {
        shortage += int64_t(line->bound) - line->quantity;
      } else {
        excess += int64_t(line->quantity) - line->bound;
      }
    }
    putAmount(x, stock);
    putAmount(x, excess);
    putAmount(x, shortage);
    stockSum += stock;
    excessSum += excess;
    shortageSum += shortage;
    listed += 1;
  }

  // The grand total counts every product; stock, excess and shortage only the
  // listed ones.
  x.out.putText("ID");
  x.out.putText((big5("總數 (") + std::to_string(listed) + "):").c_str());
  int64_t grandTotal = 0;
  for (size_t b = 0; b < totalRow; b++) {
    putAmount(x, sums.at(b, totalColumn));
    grandTotal += sums.at(b, totalColumn);
  }
  putAmount(x, grandTotal);
  putAmount(x, stockSum);
  putAmount(x, excessSum);
  putAmount(x, shortageSum);
  writeEndMarker(x.out);
}

template void crossTable<PO>(Exchange& x);
template void crossTable<SO>(Exchange& x);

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
  tarvoCursor<SItem> items;
  tarvoCursor<Employee> employees;
  int64_t total = 0;
  int32_t rows = 0;
  if (docs.select(period) > 0) {
    for (SO* doc = docs.currentOrNull(); doc != nullptr; doc = docs.next()) {
      int64_t sum = 0;
      for (int32_t i = 0; i < doc->items.length(); i++) {
        SItem* line = items.at(doc->items[i]);
        if (line != nullptr && int32_t(line->product.getOid()) == productOid) sum += line->quantity;
      }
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

bool allStock(Exchange& x) {
  size_t start = x.out.size();
  tarvoCursor<Product> products;
  tarvoCursor<ProductCategory> categories;
  dbQuery byCategory("order by category,name");
  if (products.select(byCategory) > 0) {
    for (Product* p = products.currentOrNull(); p != nullptr; p = products.next()) {
      if (p->quantity <= 0) continue;
      writeRow(AllStockRow{categoryName(categories, p->category), p->name, p->quantity}, x.out);
    }
  }
  writeEndMarker(x.out);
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
