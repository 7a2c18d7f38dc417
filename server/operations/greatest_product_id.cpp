#include "server/operations/greatest_product_id.h"

#include <mutex>

#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/oid_table_map.h"
#include "engine286/schema.h"
#include "engine286/stored_fields.h"
#include "records/product.h"
#include "server/operations/record_rules.h"

namespace varnel::rules {

namespace {

// The figure and what it was taken over. One for the process: a database it
// was not taken over is walked.
struct Kept {
  bool valid = false;
  const dbDatabase* db = nullptr;
  uint64_t open = 0;      // the database's open serial
  uint64_t idsFreed = 0;  // its count of freed ids then
  uint32_t rows = 0;      // the product table's rows then
  int64_t greatest = -1;
  oid_t holder = 0;       // a product holding `greatest`; 0 when none is numeric
};

std::mutex keptMutex;
Kept kept;

// The products of the database the calling thread works in.
struct Products {
  dbDatabase& db;
  dbTableDescriptor* table;  // as bound to db
  dbStoredField id;

  Products() : Products(*dbTableOf<Product>()->getDatabase()) {}
  explicit Products(dbDatabase& db)
      : db(db), table(dbFindBoundTable(db, Product::dbTableName)), id(table, "id", dbFieldString) {}

  uint32_t rows() const { return reinterpret_cast<const dbTable*>(db.getRow(table->tableOid))->nRows; }
  bool unchangedSince(const Kept& k) const {
    return k.valid && k.db == &db && k.open == db.getOpenSerial() && k.idsFreed == db.getIdsFreed();
  }
  // The product still holds the id whose number is `greatest`.
  bool holds(oid_t product, int64_t greatest) const {
    if (product == 0) return greatest == -1;
    if (!dbOidTableMap::of(db).belongsTo(product, table)) return false;
    std::optional<int64_t> n = numericId(id.text(db.getRow(product)));
    return n && *n == greatest;
  }
  // Every product walked: the greatest numeric id and a product holding it.
  Kept walk() const {
    Kept k;
    k.valid = true;
    k.db = &db;
    k.open = db.getOpenSerial();
    k.idsFreed = db.getIdsFreed();
    k.rows = rows();
    dbAnyCursor products(table, dbCursorForUpdate, nullptr);
    if (products.selectAll() == 0) return k;
    for (bool more = products.first(); more; more = products.next()) {
      std::optional<int64_t> n = numericId(id.text(db.getRow(products.currentId())));
      if (n && *n > k.greatest) {
        k.greatest = *n;
        k.holder = products.currentId();
      }
    }
    return k;
  }
};

// Keeps the figure in step with a product stored with `text` as its id.
void stored(const char* text, oid_t own, uint32_t rowsAdded) {
  Products products;
  std::lock_guard<std::mutex> guard(keptMutex);
  if (!products.unchangedSince(kept) || products.rows() != kept.rows + rowsAdded) {
    kept.valid = false;
    return;
  }
  kept.rows += rowsAdded;
  std::optional<int64_t> n = numericId(text);
  if (own == kept.holder && (!n || *n != kept.greatest)) {
    kept.valid = false;  // the greatest may be lower now: the next use walks
  } else if (n && *n > kept.greatest) {
    kept.greatest = *n;
    kept.holder = own;
  }
}

}  // namespace

int64_t greatestNumericProductId() {
  Products products;
  std::lock_guard<std::mutex> guard(keptMutex);
  if (!products.unchangedSince(kept) || products.rows() != kept.rows || !products.holds(kept.holder, kept.greatest)) {
    kept = products.walk();
  }
  return kept.greatest;
}

void productIdInserted(const char* id, oid_t own) { stored(id, own, 1); }
void productIdUpdated(const char* id, oid_t own) { stored(id, own, 0); }

}  // namespace varnel::rules
