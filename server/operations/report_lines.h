#pragma once
// The item lines of the three document kinds, walked the same way by every
// report: each document's lines in their stored order.
//
// A report reads many lines (every line of a year at a large chain), and of
// each only its product and quantity: these are read in place from the
// stored line, once the document's lines are checked to be lines, with one
// look at the table map per document. A line that names no stored line is
// skipped.

#include <cstdint>
#include <vector>

#include "engine286/database.h"
#include "engine286/oid_table_map.h"
#include "engine286/schema.h"
#include "engine286/stored_fields.h"
#include "engine286/tarvo_cursor.h"
#include "records/documents.h"

namespace varnel::reports {

template <class Doc> struct DocumentLines;
template <> struct DocumentLines<PO> {
  using Item = PItem;
  static const dbArray<dbReference<PItem>>& of(const PO& doc) { return doc.pItems; }
};
template <> struct DocumentLines<SO> {
  using Item = SItem;
  static const dbArray<dbReference<SItem>>& of(const SO& doc) { return doc.items; }
};
template <> struct DocumentLines<Shift> {
  using Item = ShItem;
  static const dbArray<dbReference<ShItem>>& of(const Shift& doc) { return doc.items; }
};

// The stored lines of one kind, read a document's lines at a time.
// REQUIRES: a database lock is held while it is used.
template <class Item>
class StoredLines {
 public:
  explicit StoredLines(dbDatabase& db)
      : db(db),
        table(boundTable(db)),
        map(dbOidTableMap::of(db)),
        quantity(table, "quantity", dbFieldInt4),
        product(table, "product", dbFieldReference) {}

  // Calls visit(line) for every stored line the references name, in order.
  template <class Visit>
  void of(const dbArray<dbReference<Item>>& refs, Visit&& visit) {
    ids.clear();
    for (int32_t i = 0; i < refs.length(); i++) ids.push_back(refs[i].getOid());
    rows.clear();
    map.rowsOf(ids.data(), ids.size(), table, rows);
    for (oid_t oid : rows) {
      const dbRecord* row = db.getRow(oid);
      Item line;
      line.quantity = quantity.int4(row);
      line.product = dbReference<Product>(product.reference(row));
      visit(line);
    }
  }

 private:
  static dbTableDescriptor* boundTable(dbDatabase& db) {
    dbTableDescriptor* bound = dbFindBoundTable(db, Item::dbTableName);
    dbCheck(bound != nullptr);
    return bound;
  }

  dbDatabase& db;
  dbTableDescriptor* table;  // Item's table as bound to db
  dbOidTableMap& map;
  dbStoredField quantity, product;
  std::vector<oid_t> ids, rows;  // reused from document to document
};

// Calls visit(doc, line) for every line of every document selected in `docs`,
// documents in selection order.
template <class Doc, class Visit>
void forEachLine(tarvoCursor<Doc>& docs, Visit&& visit) {
  using Item = typename DocumentLines<Doc>::Item;
  if (docs.currentOrNull() == nullptr) return;
  StoredLines<Item> lines(*docs.getDatabase());
  for (Doc* doc = docs.currentOrNull(); doc != nullptr; doc = docs.next()) {
    lines.of(DocumentLines<Doc>::of(*doc), [&](const Item& line) { visit(*doc, line); });
  }
}

}  // namespace varnel::reports
