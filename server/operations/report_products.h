#pragma once
// Products and their stock lines read in place for the reports, which look
// at many of them and need a few fields of each:
//   - StoredProducts: every product, along the table's row chain, with its
//     total and each stock line's branch, bound and quantity (stock on hand,
//     shortage, products without movement); the lines of a run of products
//     are checked to be stock lines with one look at the table map;
//   - SelectedProducts: the products a report selected, in its order, with
//     the texts their rows show;
//   - StoredStockLines: one product's stock lines at a time.
// None unpacks a whole record.
//
// REQUIRES: a database lock is held while they are used.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/file_layout.h"
#include "engine286/oid_table_map.h"
#include "engine286/schema.h"
#include "engine286/stored_fields.h"
#include "engine286/tarvo_cursor.h"
#include "records/branch.h"
#include "records/product.h"

namespace varnel::reports {

class StoredProducts {
 public:
  // A stock line as stored.
  struct Line {
    oid_t branch;
    int32_t bound, quantity;
  };
  // A product as the walk gives it: its object id, its total, and its stock
  // lines in the order of its branchInfos (a reference that names no stored
  // line is passed by).
  struct Stocked {
    oid_t id;
    int32_t total;
    const Line* lines;
    size_t lineCount;

    // The product's line at the branch: the first that names it, as
    // stockLineAt finds it; null when none does.
    const Line* lineAt(oid_t branch) const {
      for (size_t i = 0; i < lineCount; i++) {
        if (lines[i].branch == branch) return &lines[i];
      }
      return nullptr;
    }
  };

  explicit StoredProducts(dbDatabase& db)
      : db(db),
        products(bound(db, Product::dbTableName)),
        stockLines(bound(db, BranchInfo::dbTableName)),
        map(dbOidTableMap::of(db)),
        total(products, "quantity", dbFieldInt4),
        branchInfos(products, "branchInfos", dbFieldArray),
        lineBranch(stockLines, "branch", dbFieldReference),
        lineBound(stockLines, "bound", dbFieldInt4),
        lineQuantity(stockLines, "quantity", dbFieldInt4) {}

  // Calls visit(const Stocked&) for every product, in the table's stored
  // order (the order a selection of the whole table walks).
  template <class Visit>
  void forEach(Visit&& visit) {
    dbAnyCursor walk(products, dbCursorViewOnly, nullptr);
    if (walk.selectAll() == 0) return;
    std::vector<oid_t> run;
    bool more = walk.first();
    while (more) {
      run.clear();
      for (; more && run.size() < kRun; more = walk.next()) run.push_back(walk.currentId());
      visitRun(run, visit);
    }
  }

 private:
  static constexpr size_t kRun = 512;  // products whose lines are checked at once

  static dbTableDescriptor* bound(dbDatabase& db, const char* name) {
    dbTableDescriptor* table = dbFindBoundTable(db, name);
    dbCheck(table != nullptr);
    return table;
  }

  template <class Visit>
  void visitRun(const std::vector<oid_t>& run, Visit& visit) {
    named.clear();
    for (oid_t id : run) {
      dbStoredField::References refs = branchInfos.references(db.getRow(id));
      for (uint32_t i = 0; i < refs.size(); i++) named.push_back(refs[i]);
    }
    checked.clear();
    map.rowsOf(named.data(), named.size(), stockLines, checked);
    // The checked ids are the named ones that are lines, in the same order.
    size_t next = 0;
    for (oid_t id : run) {
      const dbRecord* row = db.getRow(id);
      dbStoredField::References refs = branchInfos.references(row);
      lines.clear();
      for (uint32_t i = 0; i < refs.size(); i++) {
        if (next == checked.size() || checked[next] != refs[i]) continue;
        next += 1;
        const dbRecord* line = db.getRow(refs[i]);
        lines.push_back(Line{lineBranch.reference(line), lineBound.int4(line), lineQuantity.int4(line)});
      }
      visit(Stocked{id, total.int4(row), lines.data(), lines.size()});
    }
  }

  dbDatabase& db;
  dbTableDescriptor* products;    // as bound to db
  dbTableDescriptor* stockLines;  // BranchInfo's, as bound to db
  dbOidTableMap& map;
  dbStoredField total, branchInfos, lineBranch, lineBound, lineQuantity;
  std::vector<oid_t> named, checked;  // a run's line references, and those that are lines
  std::vector<Line> lines;            // the product being visited
};

// The products a report's cursor has selected, in the selection's order,
// with what their rows show read in place rather than each product unpacked:
// a report of many listed products writes a row for each. REQUIRES: a
// database lock is held while it is used; the cursor's selection holds rows
// of the product table (as every selection does).
class SelectedProducts {
 public:
  struct Shown {
    oid_t id;
    const char* barcode;
    const char* code;  // the product's id
    const char* name;
    dbReference<ProductCategory> category;
    dbStoredField::References lines;  // its branchInfos
  };

  explicit SelectedProducts(tarvoCursor<Product>& products)
      : db(*products.getDatabase()),
        table(dbFindBoundTable(db, Product::dbTableName)),
        barcode(table, "barcode", dbFieldString),
        code(table, "id", dbFieldString),
        name(table, "name", dbFieldString),
        category(table, "category", dbFieldReference),
        branchInfos(table, "branchInfos", dbFieldArray) {
    ids.reserve(size_t(std::max(products.selectedCount(), 0)));
    for (bool more = products.tarvoAnyCursor::first(); more; more = products.tarvoAnyCursor::next()) {
      ids.push_back(products.currentId());
    }
  }

  // Calls visit(const Shown&) for every selected product, in order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    constexpr size_t ahead = 8;  // records brought towards the processor before they are read
    for (size_t i = 0; i < ids.size(); i++) {
      if (i + ahead < ids.size()) {
        db.prefetchRecord(ids[i + ahead]);
        db.prefetchRecordBody(ids[i + ahead / 2]);
      }
      const dbRecord* row = db.getRow(ids[i]);
      visit(Shown{ids[i], barcode.text(row), code.text(row), name.text(row),
                  dbReference<ProductCategory>(category.reference(row)), branchInfos.references(row)});
    }
  }

 private:
  dbDatabase& db;
  dbTableDescriptor* table;  // as bound to db
  dbStoredField barcode, code, name, category, branchInfos;
  std::vector<oid_t> ids;  // the selection, in order
};

// The stock lines of one product at a time, read in place: for a report that
// walks its own selection of products (SelectedProducts). REQUIRES: a database lock is held
// while it is used.
class StoredStockLines {
 public:
  explicit StoredStockLines(dbDatabase& db)
      : db(db),
        table(dbFindBoundTable(db, BranchInfo::dbTableName)),
        map(dbOidTableMap::of(db)),
        branch(table, "branch", dbFieldReference),
        bound(table, "bound", dbFieldInt4),
        quantity(table, "quantity", dbFieldInt4) {}

  // Calls visit(const StoredProducts::Line&) for every stored line the
  // references (a product's branchInfos as stored) name, in order.
  template <class Visit>
  void of(const dbStoredField::References& refs, Visit&& visit) {
    ids.clear();
    for (uint32_t i = 0; i < refs.size(); i++) ids.push_back(refs[i]);
    rows.clear();
    map.rowsOf(ids.data(), ids.size(), table, rows);
    for (oid_t oid : rows) {
      const dbRecord* row = db.getRow(oid);
      visit(StoredProducts::Line{branch.reference(row), bound.int4(row), quantity.int4(row)});
    }
  }

 private:
  dbDatabase& db;
  dbTableDescriptor* table;  // as bound to db
  dbOidTableMap& map;
  dbStoredField branch, bound, quantity;
  std::vector<oid_t> ids, rows;  // reused from product to product
};

}  // namespace varnel::reports
