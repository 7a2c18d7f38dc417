#include "server/operations/record_rules.h"

#include <limits>

#include "channel/string_pool.h"
#include "engine286/database.h"
#include "engine286/exception.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "records/record_tables.h"
#include "server/operations/greatest_product_id.h"
#include "server/operations/record_lookup.h"
#include "server/operations/referring_rows.h"
#include "server/operations/stock_lines.h"

namespace varnel::rules {

namespace {

// How a selection by one bound text value came out.
struct Match {
  bool answered = false;  // the query compiled
  int count = 0;
  oid_t first = 0;        // the first selected record
};

template <class T>
Match selectByText(const char* field, const char* value) {
  tarvoCursor<T> cursor(dbCursorForUpdate);
  dbQuery query;
  query.appendText(field).appendText("=").bindString(value);
  Match m;
  m.count = cursor.select(query);
  m.answered = !query.compileFailed();
  m.first = m.count > 0 ? cursor.currentId() : 0;
  return m;
}

// No record has the value, or exactly one and it is the record itself.
template <class T>
bool uniqueText(const char* field, const char* value, oid_t own) {
  Match m = selectByText<T>(field, value);
  if (!m.answered) return false;
  return m.count == 0 || (m.count == 1 && own != 0 && m.first == own);
}

// No record of T refers to the target through the reference field.
template <class T, class Target>
bool nothingRefersTo(const char* field, oid_t target) {
  return !anyRowRefersTo<T>(field, target);
}

// The greatest id of the table that is a decimal number, -1 when none is.
template <class T>
int64_t greatestNumericId() {
  int64_t greatest = -1;
  tarvoCursor<T> cursor(dbCursorForUpdate);
  if (cursor.selectAll() > 0) {
    for (T* r = cursor.get(); r != nullptr; r = cursor.next()) {
      std::optional<int64_t> n = numericId(r->id);
      if (n && *n > greatest) greatest = *n;
    }
  }
  return greatest;
}
// Products are many: their greatest is kept between requests.
template <>
int64_t greatestNumericId<Product>() {
  return greatestNumericProductId();
}

template <class T>
const char* generateId(tarvoBuffer& pool, const char* first) {
  int64_t greatest = greatestNumericId<T>();
  std::string candidate = greatest < 0 ? std::string(first) : std::to_string(greatest + 1);
  // Of up to 18 digits, the candidate is above every stored id that is a
  // number, so no stored id equals it. Past that, a stored id that is no
  // number by numericId (19 digits or more) could: step on until it is free.
  while (candidate.size() > 18) {
    Match m = selectByText<T>("id", candidate.c_str());
    dbCheck(m.answered);
    if (m.count == 0) break;
    std::optional<int64_t> n = numericId(candidate);
    dbCheck(n.has_value() && *n < std::numeric_limits<int64_t>::max() / 10);
    candidate = std::to_string(*n + 1);
  }
  pool.reset();
  return pool.put(candidate.c_str());
}

// Adds delta to line(branch) of the product when it has one, and to the
// total when `changeTotal`. With `guarded` (the side of a document that takes
// stock away), a line that would fall below 0 refuses with nothing changed.
// `index` finds the line; one serves every item of a document.
bool changeStock(StockLineIndex& index, dbReference<Product> product, dbReference<Branch> branch, int64_t delta,
                 bool guarded, bool changeTotal = true) {
  tarvoCursor<Product> products(dbCursorForUpdate);
  Product* p = products.at(product);
  if (p == nullptr) return false;
  tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
  if (BranchInfo* line = index.lineAt(product, *p, branch, lines)) {
    if (guarded && int64_t(line->quantity) + delta < 0) return false;
    line->quantity = addQuantity(line->quantity, delta);
    lines.update();
  }
  if (changeTotal) {
    p->quantity = addQuantity(p->quantity, delta);
    products.update();
  }
  return true;
}

// Runs change(item) for every line; the first refusal names its product.
template <class Item, class Change>
bool eachLine(const std::vector<Item>& items, dbReference<Product>* shortOf, Change change) {
  for (const Item& item : items) {
    if (!change(item)) {
      if (shortOf != nullptr) *shortOf = item.product;
      return false;
    }
  }
  return true;
}

// The stored lines of a document; none when one of them is gone.
template <class Item>
std::optional<std::vector<Item>> storedLines(const dbArray<dbReference<Item>>& refs) {
  std::vector<Item> items;
  tarvoCursor<Item> cursor(dbCursorForUpdate);
  for (int32_t i = 0; i < refs.length(); i++) {
    Item* item = cursor.at(refs[i]);
    if (item == nullptr) return std::nullopt;
    items.push_back(*item);
  }
  return items;
}

template <class Doc, class Counter, class Prefix>
bool takeFrom(dbReference<Branch> branch, int32_t& id, Counter counter, Prefix prefix, std::string* prefixOut) {
  tarvoCursor<Branch> branches(dbCursorForUpdate);
  Branch* b = branches.at(branch);
  if (b == nullptr) return false;
  id = b->*counter;
  if (prefixOut != nullptr) *prefixOut = b->*prefix;
  b->*counter = addQuantity(b->*counter, 1);
  // An editor holding the branch from before this number is now stale, so
  // it cannot set the counter back.
  b->version = nextVersion(b->version);
  branches.update();
  return true;
}

}  // namespace

int32_t addQuantity(int32_t a, int64_t b) {
  int64_t sum = int64_t(a) + b;
  if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) {
    throw QuantityOutOfRange(dbDatabase::ArithmeticError);
  }
  return int32_t(sum);
}

std::optional<int64_t> numericId(std::string_view id) {
  if (id.empty() || id.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

const char* generateProductId(tarvoBuffer& pool) { return generateId<Product>(pool, kFirstProductId); }
const char* generateCategoryId(tarvoBuffer& pool) { return generateId<ProductCategory>(pool, kFirstCategoryId); }
const char* generateBranchId(tarvoBuffer& pool) { return generateId<Branch>(pool, kFirstBranchId); }

bool canInsert(const Employee& e) { return uniqueText<Employee>("id", e.id, 0); }
bool canUpdate(const Employee& e, oid_t own) { return uniqueText<Employee>("id", e.id, own); }

bool canDeleteEmployee(oid_t employee) {
  return nothingRefersTo<Product, Employee>("employee", employee) &&
         nothingRefersTo<PO, Employee>("employee", employee) &&
         nothingRefersTo<Shift, Employee>("employee", employee) && nothingRefersTo<SO, Employee>("employee", employee);
}

bool checkNewAndGenerateId(Product& p, tarvoBuffer& pool) {
  if (!isRecord(p.category)) return false;
  if (p.barcode[0] != '\0' && !uniqueText<Product>("barcode", p.barcode, 0)) return false;
  if (p.id[0] == '\0') p.id = generateProductId(pool);
  return true;
}

bool canUpdate(const Product& p, oid_t own) {
  if (!isRecord(p.category)) return false;
  if (p.barcode[0] != '\0' && !uniqueText<Product>("barcode", p.barcode, own)) return false;
  productIdUpdated(p.id, own);
  return true;
}

bool canDeleteProduct(oid_t product) {
  return nothingRefersTo<PItem, Product>("product", product) && nothingRefersTo<SItem, Product>("product", product) &&
         nothingRefersTo<ShItem, Product>("product", product);
}

void removeStockLines(oid_t product) {
  tarvoCursor<Product> products(dbCursorForUpdate);
  Product* p = products.at(dbReference<Product>(product));
  if (p == nullptr) return;
  dbArray<dbReference<BranchInfo>> lines = p->branchInfos;  // an owned copy
  tarvoCursor<BranchInfo> infos(dbCursorForUpdate);
  for (int32_t i = 0; i < lines.length(); i++) {
    if (infos.at(lines[i]) != nullptr) infos.removeCurrent();
  }
}

bool checkNewAndGenerateId(ProductCategory& c, tarvoBuffer& pool) {
  if (!uniqueText<ProductCategory>("name", c.name, 0)) return false;
  if (c.id[0] == '\0') c.id = generateCategoryId(pool);
  return true;
}

bool canUpdate(const ProductCategory& c, oid_t own) { return uniqueText<ProductCategory>("name", c.name, own); }

bool canDeleteCategory(oid_t category) { return nothingRefersTo<Product, ProductCategory>("category", category); }

bool checkNewAndGenerateId(Branch& b, tarvoBuffer& pool) {
  if (!uniqueText<Branch>("name", b.name, 0)) return false;
  if (b.id[0] == '\0') b.id = generateBranchId(pool);
  return true;
}

bool canUpdate(const Branch& b, oid_t own) { return uniqueText<Branch>("name", b.name, own); }

bool canDeleteBranch(oid_t branch) { return nothingRefersTo<BranchInfo, Branch>("branch", branch); }

bool takeNumber(PO& doc, std::string* prefix) {
  return takeFrom<PO>(doc.branch, doc.id, &Branch::poId, &Branch::po, prefix);
}

bool takeNumber(SO& doc, std::string* prefix) {
  return takeFrom<SO>(doc.branch, doc.id, &Branch::soId, &Branch::so, prefix);
}

bool takeNumber(Shift& doc, std::string* prefix) {
  if (doc.from == doc.to || !isRecord(doc.to)) return false;
  return takeFrom<Shift>(doc.from, doc.id, &Branch::shiftId, &Branch::shift, prefix);
}

bool applyStock(const Stock& s) {
  if (!isRecord(s.product) || !isRecord(s.branch)) return false;
  return moveStock(s, StockDirection::kApply);
}

bool moveStock(const PO& doc, const std::vector<PItem>& items, StockDirection direction,
               dbReference<Product>* shortOf) {
  // Goods in add at the branch; voiding takes them away again.
  int sign = direction == StockDirection::kApply ? 1 : -1;
  StockLineIndex index;
  return eachLine(items, shortOf, [&](const PItem& item) {
    return changeStock(index, item.product, doc.branch, sign * int64_t(item.quantity), sign < 0);
  });
}

bool moveStock(const SO& doc, const std::vector<SItem>& items, StockDirection direction,
               dbReference<Product>* shortOf) {
  // Goods out take from the branch; voiding gives them back.
  int sign = direction == StockDirection::kApply ? -1 : 1;
  StockLineIndex index;
  return eachLine(items, shortOf, [&](const SItem& item) {
    return changeStock(index, item.product, doc.branch, sign * int64_t(item.quantity), sign < 0);
  });
}

bool moveStock(const Shift& doc, const std::vector<ShItem>& items, StockDirection direction,
               dbReference<Product>* shortOf) {
  // A transfer takes from its source and gives to its destination; voiding
  // moves the other way. Totals stay.
  bool apply = direction == StockDirection::kApply;
  dbReference<Branch> giver = apply ? doc.from : doc.to, taker = apply ? doc.to : doc.from;
  StockLineIndex index;
  return eachLine(items, shortOf, [&](const ShItem& item) {
    return changeStock(index, item.product, giver, -int64_t(item.quantity), true, false) &&
           changeStock(index, item.product, taker, item.quantity, false, false);
  });
}

bool moveStock(const Stock& doc, StockDirection direction) {
  int sign = direction == StockDirection::kApply ? 1 : -1;
  StockLineIndex index;
  return changeStock(index, doc.product, doc.branch, sign * int64_t(doc.quantity), true);
}

bool reverseStock(const PO& doc) {
  if (doc.cancel) return false;
  std::optional<std::vector<PItem>> items = storedLines(doc.pItems);
  return items && moveStock(doc, *items, StockDirection::kReverse);
}

bool reverseStock(const SO& doc) {
  if (doc.cancel) return false;
  std::optional<std::vector<SItem>> items = storedLines(doc.items);
  return items && moveStock(doc, *items, StockDirection::kReverse);
}

bool reverseStock(const Shift& doc) {
  if (doc.cancel) return false;
  std::optional<std::vector<ShItem>> items = storedLines(doc.items);
  return items && moveStock(doc, *items, StockDirection::kReverse);
}

bool reverseStock(const Stock& doc) {
  if (doc.cancel) return false;
  return moveStock(doc, StockDirection::kReverse);
}

}  // namespace varnel::rules
