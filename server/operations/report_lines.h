#pragma once
// The item lines of the three document kinds, walked the same way by every
// report: each document's lines in their stored order.

#include <cstdint>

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

// Calls visit(doc, line) for every line of every document selected in `docs`,
// documents in selection order. A line that names no stored line is skipped.
template <class Doc, class Visit>
void forEachLine(tarvoCursor<Doc>& docs, Visit&& visit) {
  using Item = typename DocumentLines<Doc>::Item;
  tarvoCursor<Item> items;
  for (Doc* doc = docs.currentOrNull(); doc != nullptr; doc = docs.next()) {
    const auto& refs = DocumentLines<Doc>::of(*doc);
    for (int32_t i = 0; i < refs.length(); i++) {
      if (const Item* item = items.at(refs[i])) visit(*doc, *item);
    }
  }
}

}  // namespace varnel::reports
