// Selecting by condition: index choice, the START FROM / FOLLOW BY walk, the
// scan, and ordering.
//
// The contract of index choice: the index path gives the same selection as
// the scan path for every condition (the same records; the same order where
// one is asked for, up to records whose keys are equal). An index is used only
// when that holds: a key that does not fit the field's width, a real key that
// a real4 field cannot hold exactly, or a comparison the index cannot answer
// exactly leaves the condition to the scan.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/evaluation_budget.h"
#include "engine286/hash_index.h"
#include "engine286/interpreter.h"
#include "engine286/object_space.h"
#include "engine286/oid_table_map.h"
#include "engine286/query.h"
#include "engine286/select_query.h"
#include "engine286/sort.h"
#include "engine286/ttree.h"

bool dbIndexChoice::enabled = true;
thread_local dbSelectionCounters dbSelectionCounters::current;

namespace {

// A search key converted to the field's stored type; `bytes` points at it.
struct SearchKey {
  int64_t integer = 0;
  int32_t int4 = 0;
  int16_t int2 = 0;
  int8_t int1 = 0;
  float real4 = 0;
  double real8 = 0;
  std::string text;
  const void* bytes = nullptr;
};

template <class T>
bool fits(int64_t v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// The value of a constant or bound variable (possibly converted to real or
// to a reference), read without any record: a value an index can be searched
// with. False for every other node.
struct KeyValue {
  dbExprType type = tpVoid;
  int64_t ivalue = 0;
  double fvalue = 0;
  const char* text = nullptr;
};

bool readKeyOperand(const dbExprNode* node, const char* paramBase, KeyValue& out) {
  if (node == nullptr) return false;
  out.type = node->type;
  const char* address = static_cast<const char*>(node->var);
  if (paramBase != nullptr) address = paramBase + reinterpret_cast<uintptr_t>(address);
  auto read = [&](auto sample) {
    decltype(sample) v;
    std::memcpy(&v, address, sizeof v);
    return v;
  };
  switch (node->cop) {
    case dbvmIntConst:
      out.ivalue = node->ivalue;
      return true;
    case dbvmRealConst:
      out.fvalue = node->fvalue;
      return true;
    case dbvmStringConst:
      out.text = node->svalue.c_str();
      return true;
    case dbvmTrue:
    case dbvmFalse:
      out.ivalue = node->cop == dbvmTrue;
      return true;
    case dbvmIntToReal: {
      KeyValue inner;
      if (!readKeyOperand(node->operand[0].get(), paramBase, inner) || inner.type != tpInteger) return false;
      out.fvalue = double(inner.ivalue);
      return true;
    }
    case dbvmIntToReference: {
      KeyValue inner;
      if (!readKeyOperand(node->operand[0].get(), paramBase, inner) || inner.type != tpInteger) return false;
      out.ivalue = int64_t(uint32_t(inner.ivalue));
      return true;
    }
    case dbvmVariableBool:
      out.ivalue = read(bool()) ? 1 : 0;
      return address != nullptr;
    case dbvmVariableInt1:
      out.ivalue = read(int8_t());
      return true;
    case dbvmVariableInt2:
      out.ivalue = read(int16_t());
      return true;
    case dbvmVariableInt4:
      out.ivalue = read(int32_t());
      return true;
    case dbvmVariableInt8:
      out.ivalue = read(int64_t());
      return true;
    case dbvmVariableReal4:
      out.fvalue = read(float());
      return true;
    case dbvmVariableReal8:
      out.fvalue = read(double());
      return true;
    case dbvmVariableString:
      out.text = address;
      return address != nullptr;
    case dbvmVariableStringPtr:
      out.text = read(static_cast<const char*>(nullptr));
      return out.text != nullptr;
    case dbvmVariableReference:
      out.ivalue = reinterpret_cast<const dbAnyReference*>(address)->getOid();
      return true;
    default:
      return false;
  }
}

class Selector {
 public:
  Selector(dbAnyCursor& cursor, dbQuery& query)
      : cursor(cursor),
        query(query),
        db(*cursor.getDatabase()),
        table(cursor.getTable()),
        paramBase(static_cast<const char*>(cursor.getParamBase())),
        space(db) {}

  void run();
  // Adds the ids that are rows of the table and that the condition accepts,
  // in their order, then sorts when the query asks for an order. Without a
  // map the ids are known to be rows of the table.
  void among(const std::vector<oid_t>& ids, dbOidTableMap* map);

 private:
  // One comparison answered from an index; false when it cannot be.
  bool answer(const dbExprNode* cmp, const dbExprNode* residual, const dbExprNode* wholeAnd);
  bool convertKey(const dbFieldDescriptor* field, const dbExprNode* node, SearchKey& key);
  bool search(const dbFieldDescriptor* field, bool useHash, const void* low, int lowInclusive, const void* high,
              int highInclusive, const dbExprNode* residual);
  void orderAfterIndex(bool answeredWhole);
  void walkTree(const dbOrderByNode& key, const dbExprNode* condition);
  void scan(const dbExprNode* condition);
  void followReferences();
  void sort();
  bool accepts(const dbExprNode* condition, oid_t oid) {
    return condition == nullptr || condition->cop == dbvmVoid ||
           dbEvaluateCondition(db, condition, oid, table, paramBase);
  }
  bool limitReached() const { return uint32_t(cursor.selectedCount()) >= dbAnyCursor::selectionLimit; }

  dbAnyCursor& cursor;
  dbQuery& query;
  dbDatabase& db;
  dbTableDescriptor* table;
  const char* paramBase;
  dbDatabaseSpace space;
  const dbFieldDescriptor* answeredField = nullptr;  // the field whose index answered last
};

void Selector::run() {
  const dbExprNode* condition = query.tree.get();
  if (query.startFrom != dbQuery::StartFromAny) {
    followReferences();
    return;
  }
  if (condition->cop == dbvmAndBool) {
    if (answer(condition->operand[0].get(), condition->operand[1].get(), condition)) {
      orderAfterIndex(true);
      return;
    }
  } else {
    bool split = false;
    if (condition->cop == dbvmOrBool) cursor.enableDuplicateCheck();
    while (condition->cop == dbvmOrBool && !limitReached() &&
           answer(condition->operand[0].get(), nullptr, nullptr)) {
      condition = condition->operand[1].get();
      split = true;
    }
    if (answer(condition, nullptr, nullptr)) {
      orderAfterIndex(!split);
      return;
    }
    if (split) {
      // Records found through the indices come first; sort the whole
      // selection so that the order asked for holds for all of them.
      scan(condition);
      if (!query.orderBy.empty()) sort();
      return;
    }
  }
  if (query.orderBy.size() == 1 && query.orderBy[0].field != nullptr && query.orderBy[0].field->treeIndex != 0 &&
      query.orderBy[0].field->ownerTable == table && dbIndexChoice::enabled) {
    walkTree(query.orderBy[0], condition);
    return;
  }
  scan(condition);
  if (!query.orderBy.empty()) sort();
}

bool Selector::convertKey(const dbFieldDescriptor* field, const dbExprNode* node, SearchKey& key) {
  KeyValue value;
  if (!readKeyOperand(node, paramBase, value)) return false;
  switch (field->dbType) {
    case dbFieldInt1:
      if (node->type != tpInteger || !fits<int8_t>(value.ivalue)) return false;
      key.int1 = int8_t(value.ivalue);
      key.bytes = &key.int1;
      return true;
    case dbFieldInt2:
      if (node->type != tpInteger || !fits<int16_t>(value.ivalue)) return false;
      key.int2 = int16_t(value.ivalue);
      key.bytes = &key.int2;
      return true;
    case dbFieldInt4:
      if (node->type != tpInteger || !fits<int32_t>(value.ivalue)) return false;
      key.int4 = int32_t(value.ivalue);
      key.bytes = &key.int4;
      return true;
    case dbFieldInt8:
      if (node->type != tpInteger) return false;
      key.integer = value.ivalue;
      key.bytes = &key.integer;
      return true;
    case dbFieldReference:
      if (node->type != tpReference || value.ivalue < 0 || value.ivalue > int64_t(UINT32_MAX)) return false;
      key.int4 = int32_t(uint32_t(value.ivalue));
      key.bytes = &key.int4;
      return true;
    case dbFieldReal4:
      if (node->type != tpReal || std::isnan(value.fvalue) || double(float(value.fvalue)) != value.fvalue) {
        return false;
      }
      key.real4 = float(value.fvalue);
      key.bytes = &key.real4;
      return true;
    case dbFieldReal8:
      if (node->type != tpReal || std::isnan(value.fvalue)) return false;
      key.real8 = value.fvalue;
      key.bytes = &key.real8;
      return true;
    case dbFieldString: {
      if (node->type != tpString || value.text == nullptr) return false;
      key.text.assign(value.text);
      key.bytes = key.text.c_str();
      return true;
    }
    default:
      return false;
  }
}

bool Selector::search(const dbFieldDescriptor* field, bool useHash, const void* low, int lowInclusive,
                      const void* high, int highInclusive, const dbExprNode* residual) {
  dbSearchContext ctx;
  ctx.firstKey = low;
  ctx.firstKeyInclusion = lowInclusive;
  ctx.lastKey = high;
  ctx.lastKeyInclusion = highInclusive;
  ctx.type = field->dbType;
  ctx.sizeofType = field->dbSize;
  ctx.offs = field->dbOffset;
  ctx.comparator = field->comparator;
  if (residual != nullptr && residual->cop != dbvmVoid) {
    ctx.condition = [this, residual](oid_t oid) { return dbEvaluateCondition(db, residual, oid, table, paramBase); };
  }
  ctx.accept = [this](oid_t oid) { return cursor.add(oid); };
  if (useHash) {
    dbHashIndex::find(space, field->hashIndex, ctx);
  } else {
    dbTreeIndex::find(space, field->treeIndex, ctx);
  }
  answeredField = field;
  dbSelectionCounters::current.indexSearches += 1;
  return true;
}

bool Selector::answer(const dbExprNode* cmp, const dbExprNode* residual, const dbExprNode* wholeAnd) {
  if (!dbIndexChoice::enabled || cmp == nullptr || cmp->operand[0] == nullptr || cmp->operand[1] == nullptr) {
    return false;
  }
  const dbExprNode* load = cmp->operand[0].get();
  if (!dbIsSelfLoad(load->cop) || load->field == nullptr || load->field->ownerTable != table) return false;
  const dbFieldDescriptor* field = load->field;
  bool hasHash = field->hashIndex != 0, hasTree = field->treeIndex != 0;
  if (!hasHash && !hasTree) return false;

  SearchKey first, second;
  switch (cmp->cop) {
    case dbvmEqInt:
    case dbvmEqReal:
    case dbvmEqString:
    case dbvmEqReference:
      if (!convertKey(field, cmp->operand[1].get(), first)) return false;
      return search(field, hasHash, first.bytes, 1, first.bytes, 1, residual);
    case dbvmGtInt:
    case dbvmGtReal:
    case dbvmGtString:
    case dbvmGeInt:
    case dbvmGeReal:
    case dbvmGeString: {
      if (!hasTree || !convertKey(field, cmp->operand[1].get(), first)) return false;
      bool inclusive = cmp->cop == dbvmGeInt || cmp->cop == dbvmGeReal || cmp->cop == dbvmGeString;
      return search(field, false, first.bytes, inclusive ? 1 : 0, nullptr, 1, residual);
    }
    case dbvmLtInt:
    case dbvmLtReal:
    case dbvmLtString:
    case dbvmLeInt:
    case dbvmLeReal:
    case dbvmLeString: {
      if (!hasTree || !convertKey(field, cmp->operand[1].get(), first)) return false;
      bool inclusive = cmp->cop == dbvmLeInt || cmp->cop == dbvmLeReal || cmp->cop == dbvmLeString;
      return search(field, false, nullptr, 1, first.bytes, inclusive ? 1 : 0, residual);
    }
    case dbvmBetweenInt:
    case dbvmBetweenReal:
    case dbvmBetweenString: {
      if (cmp->operand[2] == nullptr) return false;
      if (!convertKey(field, cmp->operand[1].get(), first) || !convertKey(field, cmp->operand[2].get(), second)) {
        return false;
      }
      bool equalBounds = field->dbType == dbFieldString
                             ? first.text == second.text
                             : std::memcmp(first.bytes, second.bytes, size_t(field->dbSize)) == 0;
      if (hasHash && equalBounds) return search(field, true, first.bytes, 1, first.bytes, 1, residual);
      if (!hasTree) return false;
      return search(field, false, first.bytes, 1, second.bytes, 1, residual);
    }
    case dbvmLikeString:
    case dbvmLikeEscapeString: {
      if (field->dbType != dbFieldString || !convertKey(field, cmp->operand[1].get(), first)) return false;
      int escape = -1;
      if (cmp->cop == dbvmLikeEscapeString) {
        const dbExprNode* esc = cmp->operand[2].get();
        if (esc == nullptr || esc->cop != dbvmStringConst || esc->svalue.empty()) return false;
        escape = (unsigned char)esc->svalue[0];
      }
      const std::string& pattern = first.text;
      size_t cut = 0;
      while (cut < pattern.size() && pattern[cut] != '%' && pattern[cut] != '_' &&
             (unsigned char)pattern[cut] != escape) {
        cut++;
      }
      if (cut == pattern.size()) {  // no wildcard: an equality
        return search(field, hasHash, first.bytes, 1, first.bytes, 1, residual);
      }
      if (!hasTree) return false;
      const dbExprNode* check = pattern.size() == cut + 1 && pattern[cut] == '%'
                                    ? residual
                                    : (wholeAnd != nullptr ? wholeAnd : cmp);
      if (cut == 0) {
        if (pattern != "%") return false;
        dbSearchContext ctx;
        ctx.type = field->dbType;
        ctx.sizeofType = field->dbSize;
        ctx.offs = field->dbOffset;
        if (check != nullptr && check->cop != dbvmVoid) {
          ctx.condition = [this, check](oid_t oid) { return dbEvaluateCondition(db, check, oid, table, paramBase); };
        }
        ctx.accept = [this](oid_t oid) { return cursor.add(oid); };
        dbTreeIndex::walkAscending(space, field->treeIndex, ctx);
        answeredField = field;
        dbSelectionCounters::current.indexSearches += 1;
        return true;
      }
      // Every text with this prefix lies in [prefix, the prefix's successor):
      // trailing 0xFF bytes are dropped and the last byte left is raised by
      // one; a prefix of 0xFF bytes only has no upper bound.
      second.text = pattern.substr(0, cut);
      first.text = second.text;
      while (!second.text.empty() && (unsigned char)second.text.back() == 0xFF) second.text.pop_back();
      const void* high = nullptr;
      if (!second.text.empty()) {
        second.text.back() = char((unsigned char)second.text.back() + 1);
        high = second.text.c_str();
      }
      return search(field, false, first.text.c_str(), 1, high, 0, check);
    }
    default:
      return false;
  }
}

void Selector::orderAfterIndex(bool answeredWhole) {
  if (query.orderBy.empty()) return;
  const dbOrderByNode& key = query.orderBy[0];
  if (query.orderBy.size() == 1 && answeredWhole && key.field != nullptr && key.field == answeredField &&
      key.field->ownerTable == table) {
    if (!key.ascent) cursor.getSelection().reverse();
    return;
  }
  sort();
}

void Selector::walkTree(const dbOrderByNode& key, const dbExprNode* condition) {
  dbSearchContext ctx;
  ctx.type = key.field->dbType;
  ctx.sizeofType = key.field->dbSize;
  ctx.offs = key.field->dbOffset;
  ctx.comparator = key.field->comparator;
  if (condition != nullptr && condition->cop != dbvmVoid) {
    ctx.condition = [this, condition](oid_t oid) { return dbEvaluateCondition(db, condition, oid, table, paramBase); };
  }
  ctx.accept = [this](oid_t oid) { return cursor.add(oid); };
  if (key.ascent) {
    dbTreeIndex::walkAscending(space, key.field->treeIndex, ctx);
  } else {
    dbTreeIndex::walkDescending(space, key.field->treeIndex, ctx);
  }
  dbSelectionCounters::current.treeWalks += 1;
}

void Selector::scan(const dbExprNode* condition) {
  dbSelectionCounters::current.scans += 1;
  if (limitReached()) return;
  const dbTable* row = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid));
  oid_t oid = row->firstRow;
  // Bounded by the row count, so a damaged chain cannot loop.
  for (uint32_t n = 0, rows = row->nRows; oid != 0 && n < rows; n++) {
    oid_t next = db.getRow(oid)->next;
    if (accepts(condition, oid) && !cursor.add(oid)) break;
    oid = next;
  }
}

void Selector::among(const std::vector<oid_t>& ids, dbOidTableMap* map) {
  const dbExprNode* condition = query.tree.get();
  // A block at a time: its ids are checked against the map (unless they are
  // known rows), then tested while the index entries the check read are
  // still near. Within a block the records a few places on are brought in
  // while this one is tested (a scan along the row chain cannot do that):
  // the index entry, the record's first lines, then the rest of it.
  constexpr size_t entryDistance = 48, recordDistance = 32, bodyDistance = 16;
  const size_t block = map != nullptr ? 1024 : std::max<size_t>(ids.size(), 1);
  std::vector<oid_t> checked;
  if (map != nullptr) checked.reserve(block);
  for (size_t from = 0; from < ids.size(); from += block) {
    size_t n = std::min(block, ids.size() - from);
    const oid_t* rows = ids.data() + from;
    if (map != nullptr) {
      checked.clear();
      map->rowsOf(rows, n, table, checked);
      rows = checked.data();
      n = checked.size();
    }
    for (size_t i = 0; i < n; i++) {
      if (map == nullptr && i + entryDistance < n) db.prefetchEntry(rows[i + entryDistance]);
      if (i + recordDistance < n) db.prefetchRecord(rows[i + recordDistance]);
      if (i + bodyDistance < n) db.prefetchRecordBody(rows[i + bodyDistance]);
      if (accepts(condition, rows[i]) && !cursor.add(rows[i])) return;
    }
  }
  if (!query.orderBy.empty()) sort();
}

void Selector::sort() {
  dbSelection& selection = cursor.getSelection();
  if (selection.nRows < 2) return;
  std::vector<oid_t> ids = selection.toVector();
  dbSortSelection(db, query.orderBy, ids.data(), ids.size(), paramBase);
  selection.assign(ids);
  dbSelectionCounters::current.sorts += 1;
}

// Reads the reference, or the references of the array, that a FOLLOW BY field
// holds in a stored record; every offset and count is checked against it.
void pushFollowed(dbDatabase& db, const dbFieldDescriptor* field, oid_t oid, std::vector<oid_t>& stack,
                  const dbAnyCursor& cursor) {
  const char* record = reinterpret_cast<const char*>(db.getRow(oid));
  uint32_t size;
  std::memcpy(&size, record, 4);
  auto push = [&](oid_t id) {
    if (id != 0 && !cursor.isMarked(id)) stack.push_back(id);
  };
  if (field->dbType == dbFieldReference) {
    if (size_t(field->dbOffset) + 4 > size) return;
    oid_t id;
    std::memcpy(&id, record + field->dbOffset, 4);
    push(id);
  } else if (field->dbType == dbFieldArray) {
    if (size_t(field->dbOffset) + sizeof(dbVarying) > size) return;
    dbVarying v;
    std::memcpy(&v, record + field->dbOffset, sizeof v);
    if (v.offset > size || uint64_t(v.count) * 4 > size - v.offset) return;
    for (uint32_t i = v.count; i-- > 0;) {  // the first element ends on top
      oid_t id;
      std::memcpy(&id, record + v.offset + size_t(i) * 4, 4);
      push(id);
    }
  }
}

void Selector::followReferences() {
  std::vector<oid_t> stack;
  stack.reserve(1024);
  const dbTable* row = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid));
  auto pushArray = [&](const dbAnyArray* array) {
    if (array == nullptr) return;
    const oid_t* ids = static_cast<const oid_t*>(array->base());
    for (int32_t i = array->length(); i-- > 0;) {
      if (ids[i] != 0) stack.push_back(ids[i]);
    }
  };
  const char* variable = static_cast<const char*>(query.startFromVariable);
  if (paramBase != nullptr && variable != nullptr) variable = paramBase + reinterpret_cast<uintptr_t>(variable);
  switch (query.startFrom) {
    case dbQuery::StartFromFirst:
      if (row->firstRow != 0) stack.push_back(row->firstRow);
      break;
    case dbQuery::StartFromLast:
      if (row->lastRow != 0) stack.push_back(row->lastRow);
      break;
    case dbQuery::StartFromRef:
      if (variable != nullptr) {
        oid_t id = reinterpret_cast<const dbAnyReference*>(variable)->getOid();
        if (id != 0) stack.push_back(id);
      }
      break;
    case dbQuery::StartFromArray:
      pushArray(reinterpret_cast<const dbAnyArray*>(variable));
      break;
    case dbQuery::StartFromArrayPtr:
      if (variable != nullptr) pushArray(*reinterpret_cast<const dbAnyArray* const*>(variable));
      break;
    default:
      break;
  }
  cursor.enableDuplicateCheck();
  dbOidTableMap& map = dbOidTableMap::of(db);
  const dbExprNode* condition = query.tree.get();
  while (!stack.empty()) {
    oid_t id = stack.back();
    stack.pop_back();
    // A start id from a variable, or an id read from a record, may name
    // anything: only records of this table are visited.
    if (cursor.isMarked(id) || !map.belongsTo(id, table)) continue;
    if (accepts(condition, id)) {
      if (!cursor.add(id)) break;
    } else {
      cursor.testAndMark(id);
    }
    for (const dbFollowByNode& follow : query.followBy) {
      if (follow.field != nullptr) pushFollowed(db, follow.field, id, stack, cursor);
    }
  }
  if (!query.orderBy.empty()) sort();
}

}  // namespace

int dbAnyCursor::selectQuery(dbQuery& query, int newType, const void* base) {
  beginSelection(newType);
  dbCheck(db->isOpen() && dbIsAttached(*db));
  if (!query.compileFor(db, table)) return 0;
  const dbExprNode* condition = query.tree.get();
  if (condition->cop == dbvmVoid && query.orderBy.empty() && query.startFrom == dbQuery::StartFromAny) {
    return selectAll(newType);
  }
  lockAndLink();
  // "current = reference": exactly that record, when it is one of this table.
  if (condition->cop == dbvmEqReference && query.startFrom == dbQuery::StartFromAny) {
    const dbExprNode* left = condition->operand[0].get();
    const dbExprNode* right = condition->operand[1].get();
    if (right->cop == dbvmCurrent) std::swap(left, right);
    if (left->cop == dbvmCurrent && dbIsVariable(right->cop)) {
      paramBase = base;
      KeyValue value;
      bool known = readKeyOperand(right, static_cast<const char*>(base), value);
      paramBase = nullptr;
      oid_t oid = oid_t(value.ivalue);
      if (known && dbOidTableMap::of(*db).belongsTo(oid, table)) add(oid);
      trustSelectedIds();
      if (first() && prefetch) fetch();
      return selectedCount();
    }
  }
  return runSelector(query, base, [](Selector& selector) { selector.run(); });
}

int dbAnyCursor::selectAmong(dbQuery& query, const std::vector<oid_t>& ids, uint64_t rowsAsOf, int newType,
                             const void* base) {
  beginSelection(newType);
  dbCheck(db->isOpen() && dbIsAttached(*db));
  if (!query.compileFor(db, table)) return 0;
  dbCheck(query.startFrom == dbQuery::StartFromAny);
  lockAndLink();
  bool known = rowsAsOf != unknownRows && rowsAsOf == db->getIdsFreed();
  dbOidTableMap* map = known ? nullptr : &oidMap();
  return runSelector(query, base, [&](Selector& selector) { selector.among(ids, map); });
}

template <class Select>
int dbAnyCursor::runSelector(dbQuery& query, const void* base, Select select) {
  paramBase = base;
  try {
    dbEvaluationBudgetScope budget(db->getEvaluationBudget());
    Selector selector(*this, query);
    select(selector);
  } catch (const dbEvaluationBudgetExceeded&) {
    // The select is abandoned whole: no part of a selection is left to walk.
    paramBase = nullptr;
    clear();
    throw;
  } catch (const dbEvaluationError&) {
    // So is one whose condition failed on a record.
    paramBase = nullptr;
    clear();
    throw;
  } catch (...) {
    paramBase = nullptr;
    throw;
  }
  paramBase = nullptr;
  // The selectors add only ids of this table's index or row chain, and check
  // every id a query or a record names before adding it.
  trustSelectedIds();
  if (first() && prefetch) fetch();
  return selectedCount();
}

int dbAnyCursor::selectWhere(const char* condition, const void* base) {
  dbQuery query(condition);
  return selectWith(query, base);
}
