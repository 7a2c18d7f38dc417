#pragma once
// The query interpreter: evaluates a compiled condition, or an ORDER BY
// expression, on one stored record read in place.
//
// Every condition that compiles evaluates without crashing: reads of stored
// texts and arrays are checked against the record that holds them, integer
// arithmetic wraps instead of trapping, and an EXISTS whose body no longer
// depends on its variable stops. A condition that fails on a record raises
// dbEvaluationError, written through the database's reportError where its
// class has a text: division by zero and bad powers (class 2), an index out
// of range (class 3), too many temporary strings (class 6), a null reference
// (class 8), and a reference to something that is not a live record or too
// many EXISTS rounds (class 0). A read that would leave its record raises a
// plain dbException (class 0).
//
// REQUIRES: the calling thread holds the database lock; bound variables are
// alive and hold their values.

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <string>

#include "engine286/evaluation_budget.h"
#include "engine286/expression.h"
#include "engine286/file_layout.h"

class dbDatabase;
class dbTableDescriptor;

// One value, by result type: integer, boolean (0/1), reference (object id)
// and EXISTS index in ivalue; real in fvalue; a string's characters with its
// length counting the NUL, an array's elements with their count, a record's
// or element's address, or raw bytes in ptr and len.
struct dbSynthesizedAttribute {
  int64_t ivalue = 0;
  double fvalue = 0;
  const char* ptr = nullptr;
  int64_t len = 0;
  const char* region = nullptr;  // the bytes a read through ptr may touch
  size_t regionSize = 0;
};

// The evaluation of one tree on one record. Temporary strings live until
// the context is destroyed.
class dbInheritedAttribute {
 public:
  static constexpr int maxExistsLevels = 3;
  // Bytes of temporary strings one evaluation may make; past it the
  // evaluation fails with "Not enough memory" instead of exhausting the
  // process (a chain of concatenations grows quadratically).
  static constexpr size_t maxTemporaryBytes = 64u << 20;
  // EXISTS rounds one evaluation may run, over all levels: three nested
  // EXISTS over long texts would otherwise hold the database lock for hours.
  // Past it the evaluation fails with code 0. No query of the system uses
  // EXISTS; a legitimate one over arrays of a few hundred elements stays far
  // below.
  static constexpr int64_t maxExistsRounds = int64_t(1) << 22;

  // The record must be live (class 0 otherwise). table: the record's table,
  // for "first" and "last"; paramBase: added to every bound variable's
  // address when not none.
  dbInheritedAttribute(dbDatabase& db, oid_t oid, dbTableDescriptor* table, const char* paramBase = nullptr);
  // No record: only constants and bound variables can be evaluated.
  dbInheritedAttribute(dbDatabase& db, const char* paramBase);
  dbInheritedAttribute(const dbInheritedAttribute&) = delete;
  dbInheritedAttribute& operator=(const dbInheritedAttribute&) = delete;

  // Room for a temporary string of n bytes.
  char* temporary(size_t n);

  dbDatabase& db;              // borrowed
  const char* record;          // the tested record, header included, in the mapping
  size_t recordSize;
  oid_t oid;                   // the value of "current"
  dbTableDescriptor* table;    // borrowed; may be none
  const char* paramBase;       // may be none: addresses are absolute
  int64_t existsValue[maxExistsLevels] = {0, 0, 0};     // each level's variable
  bool existsIndexed[maxExistsLevels] = {false, false, false};  // the level's variable indexed this round
  int64_t existsRounds = 0;  // EXISTS bodies evaluated so far
  dbEvaluationBudget* budget = dbEvaluationBudget::current();  // the running select's, or none

 private:
  // Stable addresses, freed with the context; a list, which costs nothing
  // until a string is made (most evaluations make none).
  std::forward_list<std::string> temporaries;
  size_t temporaryBytes = 0;            // their total size
};

// Fills result with the node's value on the context's record.
void dbEvaluate(const dbExprNode* node, dbInheritedAttribute& ctx, dbSynthesizedAttribute& result);

// True when the record satisfies the condition (an empty condition accepts
// every record).
bool dbEvaluateCondition(dbDatabase& db, const dbExprNode* condition, oid_t oid, dbTableDescriptor* table,
                         const char* paramBase = nullptr);

// True when the node is a constant or a bound variable (possibly converted
// to real or to a reference): a value an index can be searched with.
bool dbIsKeyOperand(const dbExprNode* node);
// The value of such a node, read without any record; false for other nodes.
// Strings point into the tree or the caller's variable.
bool dbEvaluateKeyOperand(dbDatabase& db, const dbExprNode* node, const char* paramBase,
                          dbSynthesizedAttribute& result);

// LIKE on bytes: "%" any run, "_" any one byte; with an escape byte (or -1
// for none), the escape followed by a byte matches that byte.
// Each step is charged to the budget when one is given.
bool dbMatchLike(const char* text, size_t textLength, const char* pattern, size_t patternLength, int escape,
                 dbEvaluationBudget* budget = nullptr);

// True when part occurs in text (an empty part occurs everywhere).
bool dbContainsSubstring(const char* part, size_t partLength, const char* text, size_t textLength,
                         dbEvaluationBudget* budget = nullptr);
