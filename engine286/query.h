#pragma once
// The query builder: a condition as a chain of query-text pieces and bound
// variables, and the compiled form the engine keeps once it has been used.
//
// Text and values are never confused. `appendText` adds query language;
// `bindString`, `bindValue`, `addInt4` and the other bind calls add variables
// whose values are read when the query is evaluated, never parsed as query
// text. Two text pieces in a row stay text. A value from outside must go
// through a bind call (or `dbQuoteLiteral`), so that an apostrophe in it can
// never end a literal and change the query.
//
// Text pieces are copied into the query; bound variables are borrowed and must
// stay alive, holding their values, whenever a select with this query runs.
// A query is built and used by one thread; compilation is serialised by the
// query's own mutex.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine286/expression.h"
#include "engine286/reference.h"
#include "engine286/sync.h"

class dbDatabase;
class dbTableDescriptor;
class dbAnyArray;

// One piece of a query.
struct dbQueryElement {
  enum Kind : int8_t {
    qText = 0,           // query text
    qVarBool = 1,        // bool*
    qVarInt1 = 2,        // int8_t*
    qVarInt2 = 3,        // int16_t*
    qVarInt4 = 4,        // int32_t*
    qVarInt8 = 5,        // int64_t*
    qVarReal4 = 6,       // float*
    qVarReal8 = 7,       // double*
    qVarString = 8,      // the characters themselves (const char*)
    qVarStringPtr = 9,   // const char** : a pointer to the text
    qVarReference = 10,  // dbAnyReference* (the object id)
    qVarArrayOfRef = 11,     // dbAnyArray* of references
    qVarArrayOfRefPtr = 12,  // dbAnyArray** of references
    qVarRawData = 13,        // raw bytes
  };

  Kind kind = qText;
  std::string text;             // kind 0 (and owned bound values): the bytes, owned
  const void* ptr = nullptr;    // variables: the borrowed address (or into `text` for an owned value)
  std::string refTableName;     // kinds 10-12: the table the reference points into
  dbTableDescriptor* refTable = nullptr;  // the same, when the caller already has it
};

// A "(field.component ...)" sub-condition built on the caller's stack and
// moved into a query. Move-only: its pieces belong to exactly one query.
class dbQueryFragment {
 public:
  dbQueryFragment() = default;
  // Starts with the field's name, and "." and the component when one is given.
  explicit dbQueryFragment(const struct dbFieldPath& path);
  dbQueryFragment(dbQueryFragment&&) = default;
  dbQueryFragment& operator=(dbQueryFragment&&) = default;
  dbQueryFragment(const dbQueryFragment&) = delete;
  dbQueryFragment& operator=(const dbQueryFragment&) = delete;

  dbQueryFragment& appendText(const char* text);
  dbQueryFragment& addInt4(const int32_t* value);

  std::vector<dbQueryElement> elements;
};

// A structure field and one of its components, such as "transDate", "stamp".
struct dbFieldPath {
  const char* field;
  const char* component;  // may be null: the field alone
};

// Fragments on a date field's "stamp" component, for ranges and ordering.
struct dbDateTimeFragments {
  // field.stamp < *time
  static dbQueryFragment lessThan(const char* field, const int32_t* time);
  // field.stamp between *from and *till
  static dbQueryFragment betweenFragment(const char* field, const int32_t* from, const int32_t* till);
  // field.stamp (an ascending order key)
  static dbQueryFragment orderFragment(const char* field);
  // field.stamp desc
  static dbQueryFragment descFragment(const char* field);
};

// A string literal of the query language holding exactly `value`: enclosed in
// single quotes with every quote doubled.
std::string dbQuoteLiteral(const std::string& value);

class dbQuery {
 public:
  // START FROM kinds.
  enum StartFrom { StartFromAny = 0, StartFromFirst = 1, StartFromLast = 2, StartFromRef = 3,
                   StartFromArray = 4, StartFromArrayPtr = 5 };

  dbQuery() = default;
  // A query holding one text piece.
  explicit dbQuery(const char* text) { appendText(text); }
  ~dbQuery() = default;
  dbQuery(const dbQuery&) = delete;
  dbQuery& operator=(const dbQuery&) = delete;

  // Empties the query and discards its compiled form.
  dbQuery& reset();
  // Appends any element; the generic form of the calls below.
  dbQuery& append(dbQueryElement element);
  // The same by kind: text (kind 0) is copied; a variable's address is kept;
  // refTable names the table of a reference or array-of-references variable.
  dbQuery& append(dbQueryElement::Kind kind, const void* pointer, dbTableDescriptor* refTable = nullptr);
  // reset, then one text piece.
  dbQuery& assignText(const char* text);
  // A piece of query text (copied).
  dbQuery& appendText(const char* text);
  dbQuery& appendText(const std::string& text) { return appendText(text.c_str()); }

  // Bound string variable: the text at `text` is read at select time.
  dbQuery& bindString(const char* text);
  // Bound string value: a copy of `value` held by the query.
  dbQuery& bindValue(const std::string& value);
  // Bound variables of the other kinds.
  dbQuery& bindBool(const bool* value) { return bind(dbQueryElement::qVarBool, value); }
  dbQuery& bindInt8(const int64_t* value) { return bind(dbQueryElement::qVarInt8, value); }
  dbQuery& bindReal8(const double* value) { return bind(dbQueryElement::qVarReal8, value); }
  dbQuery& addInt4(const int32_t* value) { return bind(dbQueryElement::qVarInt4, value); }
  dbQuery& appendInt4(const int32_t* value) { return addInt4(value); }
  // The reference's object id as an int4 variable.
  dbQuery& addRefAsInt4(const dbAnyReference* ref);
  // A reference variable pointing into the named table.
  dbQuery& addReference(const dbAnyReference* ref, const char* tableName);
  template <class T>
  dbQuery& addReference(const dbReference<T>* ref) {
    return addReference(ref, T::dbTableName);
  }
  dbQuery& addBranchRef(const dbAnyReference* ref) { return addReference(ref, "Branch"); }
  // An array of references (or a pointer to one) into the named table.
  dbQuery& addReferenceArray(const dbAnyArray* array, const char* tableName);
  dbQuery& addReferenceArrayPtr(const dbAnyArray* const* array, const char* tableName);

  // Appends "(", the fragment's pieces, ")".
  dbQuery& addFragment(dbQueryFragment&& fragment);
  // reset, then addFragment.
  dbQuery& assignFragment(dbQueryFragment&& fragment);

  // Compiles for the table unless it is already compiled for it. Under the
  // query's mutex. False (after the message went to the standard error
  // stream) when the text does not compile; the query then has no tree.
  bool compileFor(dbDatabase* db, dbTableDescriptor* table);

  const std::vector<dbQueryElement>& getElements() const { return elements; }
  bool isCompiled() const { return tree != nullptr; }
  // True when the latest compilation failed: a caller that must tell "no
  // record" from "no answer" (a uniqueness check) asks this.
  bool compileFailed() const { return lastCompileFailed; }

  // The compiled part; set only by the compiler.
  std::unique_ptr<dbExprNode> tree;          // none until compiled
  std::vector<dbOrderByNode> orderBy;        // in the order written
  std::vector<dbFollowByNode> followBy;      // in reverse order of writing
  dbTableDescriptor* table = nullptr;        // the table it was compiled for
  int startFrom = StartFromAny;
  const void* startFromVariable = nullptr;   // kinds 3-5: the bound variable
  bool lastCompileFailed = false;

  dbMutex mutex;  // serialises compilation of this query

 private:
  dbQuery& bind(dbQueryElement::Kind kind, const void* address);
  void discardCompiled();

  std::vector<dbQueryElement> elements;  // in order; text pieces own their bytes
};
