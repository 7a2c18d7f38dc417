/*
 * Builds queries as ordered lists of elements: text pieces own their bytes, and variable pieces
 * keep a borrowed address. Fragments are assembled on their own and then moved into a query inside
 * parentheses. Every append on dbQuery drops the compiled form and clears the failure flag. So
 * compileFor, which reuses a tree only when it was built for the same table, never answers from an
 * older text. Compilation runs under the query's mutex and records whether it failed.
 */
#include "engine286/query.h"

#include "engine286/array.h"
#include "engine286/compiler.h"
#include "platform/query_literal.h"

namespace {

dbQueryElement textElement(const char* text) {
  dbQueryElement e;
  e.kind = dbQueryElement::qText;
  // A null pointer becomes an empty piece, so the string is never constructed from a null pointer.
  e.text = text ? text : "";
  return e;
}

dbQueryElement variableElement(dbQueryElement::Kind kind, const void* address) {
  dbQueryElement e;
  e.kind = kind;
  e.ptr = address;
  return e;
}

}  // namespace

std::string dbQuoteLiteral(const std::string& value) { return varnel::quoteQueryLiteral(value); }

// --- dbQueryFragment -----------------------------------------------------------

dbQueryFragment::dbQueryFragment(const dbFieldPath& path) {
  // path.field is not checked here; a null field still yields an empty text piece through
  // textElement.
  appendText(path.field);
  if (path.component != nullptr) {
    appendText(".");
    appendText(path.component);
  }
}

dbQueryFragment& dbQueryFragment::appendText(const char* text) {
  elements.push_back(textElement(text));
  return *this;
}

dbQueryFragment& dbQueryFragment::addInt4(const int32_t* value) {
  elements.push_back(variableElement(dbQueryElement::qVarInt4, value));
  return *this;
}

// For lessThan("transDate", &t) the pieces are "transDate", ".", "stamp", "<" and an int4 variable
// at &t. The value of t is read when the query is evaluated, not now.
dbQueryFragment dbDateTimeFragments::lessThan(const char* field, const int32_t* time) {
  dbQueryFragment f(dbFieldPath{field, "stamp"});
  f.appendText("<").addInt4(time);
  return f;
}

dbQueryFragment dbDateTimeFragments::betweenFragment(const char* field, const int32_t* from, const int32_t* till) {
  dbQueryFragment f(dbFieldPath{field, "stamp"});
  f.appendText("between").addInt4(from).appendText("and").addInt4(till);
  return f;
}

dbQueryFragment dbDateTimeFragments::orderFragment(const char* field) {
  return dbQueryFragment(dbFieldPath{field, "stamp"});
}

dbQueryFragment dbDateTimeFragments::descFragment(const char* field) {
  dbQueryFragment f(dbFieldPath{field, "stamp"});
  f.appendText("desc");
  return f;
}

// --- dbQuery -------------------------------------------------------------------

void dbQuery::discardCompiled() {
  tree.reset();
  orderBy.clear();
  followBy.clear();
  table = nullptr;
  startFrom = StartFromAny;
  startFromVariable = nullptr;
}

dbQuery& dbQuery::reset() {
  elements.clear();
  discardCompiled();
  lastCompileFailed = false;
  return *this;
}

// Any change to the text makes the compiled form stale, so it goes at once:
// a rebuilt query can never be answered by the tree of its old text.
dbQuery& dbQuery::append(dbQueryElement element) {
  discardCompiled();
  lastCompileFailed = false;
  elements.push_back(std::move(element));
  return *this;
}

dbQuery& dbQuery::append(dbQueryElement::Kind kind, const void* pointer, dbTableDescriptor* refTable) {
  // Kind qText is routed to appendText, so the pointer is copied as characters instead of being
  // kept as a borrowed address.
  if (kind == dbQueryElement::qText) return appendText(static_cast<const char*>(pointer));
  dbQueryElement e = variableElement(kind, pointer);
  e.refTable = refTable;
  return append(std::move(e));
}

dbQuery& dbQuery::assignText(const char* text) {
  reset();
  return appendText(text);
}

dbQuery& dbQuery::appendText(const char* text) { return append(textElement(text)); }

dbQuery& dbQuery::bind(dbQueryElement::Kind kind, const void* address) {
  return append(variableElement(kind, address));
}

dbQuery& dbQuery::bindString(const char* text) { return bind(dbQueryElement::qVarString, text); }

dbQuery& dbQuery::bindValue(const std::string& value) {
  // The bytes live in the element itself; the compiler reads them from there.
  dbQueryElement e;
  e.kind = dbQueryElement::qVarString;
  e.text = value;
  e.ptr = nullptr;
  return append(std::move(e));
}

dbQuery& dbQuery::addRefAsInt4(const dbAnyReference* ref) {
  // The reference must be exactly int32-sized, so that the int4 variable reads the whole reference
  // through the same address.
  static_assert(sizeof(dbAnyReference) == sizeof(int32_t));
  return bind(dbQueryElement::qVarInt4, ref);
}

dbQuery& dbQuery::addReference(const dbAnyReference* ref, const char* tableName) {
  dbQueryElement e = variableElement(dbQueryElement::qVarReference, ref);
  e.refTableName = tableName ? tableName : "";
  return append(std::move(e));
}

dbQuery& dbQuery::addReferenceArray(const dbAnyArray* array, const char* tableName) {
  dbQueryElement e = variableElement(dbQueryElement::qVarArrayOfRef, array);
  e.refTableName = tableName ? tableName : "";
  return append(std::move(e));
}

dbQuery& dbQuery::addReferenceArrayPtr(const dbAnyArray* const* array, const char* tableName) {
  dbQueryElement e = variableElement(dbQueryElement::qVarArrayOfRefPtr, array);
  e.refTableName = tableName ? tableName : "";
  return append(std::move(e));
}

dbQuery& dbQuery::addFragment(dbQueryFragment&& fragment) {
  appendText("(");
  // Each element goes through append, so each one again discards any compiled form. The fragment
  // is cleared afterwards because its elements are left moved-from.
  for (dbQueryElement& e : fragment.elements) append(std::move(e));
  fragment.elements.clear();
  return appendText(")");
}

dbQuery& dbQuery::assignFragment(dbQueryFragment&& fragment) {
  reset();
  return addFragment(std::move(fragment));
}

bool dbQuery::compileFor(dbDatabase* db, dbTableDescriptor* target) {
  dbCriticalSection section(mutex);
  // The tree is reused only for the same target. One compiled for table A is recompiled when
  // compileFor is called for table B.
  if (tree != nullptr && table == target) return true;
  dbCompiler compiler(db, target);
  // The flag stays set until the next append or reset clears it, so compileFailed can tell a
  // failed compile from a query with no matching record.
  lastCompileFailed = !compiler.compile(*this);
  return !lastCompileFailed;
}
