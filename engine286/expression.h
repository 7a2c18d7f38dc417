#pragma once
// Compiled conditions: typed expression trees over the records of one table,
// and the ORDER BY and FOLLOW BY lists that go with them.
//
// A tree owns its operand nodes; freeing the root frees the whole tree. Nodes
// borrow field and table descriptors, which live until the program ends, and
// the addresses of bound variables, which the query's caller keeps alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class dbFieldDescriptor;
class dbTableDescriptor;

// Result types of expression nodes.
enum dbExprType : uint8_t {
  tpInteger = 0,  // 64-bit
  tpBoolean = 1,
  tpReal = 2,     // 64-bit float
  tpString = 3,
  tpReference = 4,
  tpArray = 5,
  tpRawBinary = 6,
  tpFreeVar = 7,  // an EXISTS variable
  tpList = 8,     // only as the right side of IN while compiling
  tpVoid = 9,     // the empty condition
  tpStructure = 10,  // compiler-internal: a structure awaiting its component
};

// Operation codes, by family.
enum dbvmCode : uint8_t {
  // A field loaded from the address its operand yields.
  dbvmLoadBool = 0, dbvmLoadInt1, dbvmLoadInt2, dbvmLoadInt4, dbvmLoadInt8, dbvmLoadReal4, dbvmLoadReal8,
  dbvmLoadString, dbvmLoadReference, dbvmLoadArray,
  // A structure method called on the address its operand yields.
  dbvmInvokeMethodBool = 10, dbvmInvokeMethodInt1, dbvmInvokeMethodInt2, dbvmInvokeMethodInt4,
  dbvmInvokeMethodInt8, dbvmInvokeMethodReal4, dbvmInvokeMethodReal8, dbvmInvokeMethodString,
  dbvmInvokeMethodReference,
  dbvmLoadRawBinary = 19,
  // The same on the record being tested.
  dbvmLoadSelfBool = 20, dbvmLoadSelfInt1, dbvmLoadSelfInt2, dbvmLoadSelfInt4, dbvmLoadSelfInt8,
  dbvmLoadSelfReal4, dbvmLoadSelfReal8, dbvmLoadSelfString, dbvmLoadSelfReference, dbvmLoadSelfArray,
  dbvmInvokeSelfMethodBool = 30, dbvmInvokeSelfMethodInt1, dbvmInvokeSelfMethodInt2, dbvmInvokeSelfMethodInt4,
  dbvmInvokeSelfMethodInt8, dbvmInvokeSelfMethodReal4, dbvmInvokeSelfMethodReal8, dbvmInvokeSelfMethodString,
  dbvmInvokeSelfMethodReference,
  dbvmLoadSelfRawBinary = 39,
  // Value IN array, by element type; string IN string.
  dbvmInArrayBool = 40, dbvmInArrayInt1, dbvmInArrayInt2, dbvmInArrayInt4, dbvmInArrayInt8, dbvmInArrayReal4,
  dbvmInArrayReal8, dbvmInArrayString, dbvmInArrayReference,
  dbvmInString = 49,
  dbvmLengthArray = 50, dbvmLengthString, dbvmGetAt, dbvmCharAt,
  // Bound variables, by element kind 1 to 13.
  dbvmVariableBool = 54, dbvmVariableInt1, dbvmVariableInt2, dbvmVariableInt4, dbvmVariableInt8,
  dbvmVariableReal4, dbvmVariableReal8, dbvmVariableString, dbvmVariableStringPtr, dbvmVariableReference,
  dbvmVariableArray, dbvmVariableArrayPtr, dbvmVariableRawBinary,
  dbvmTrue = 68, dbvmFalse, dbvmCurrent, dbvmFirst, dbvmLast, dbvmNull, dbvmIntConst, dbvmRealConst,
  dbvmStringConst,
  dbvmOrBool = 77, dbvmAndBool, dbvmNotBool, dbvmIsNull,
  dbvmNegInt = 81, dbvmAddInt, dbvmSubInt, dbvmMulInt, dbvmDivInt, dbvmAndInt, dbvmOrInt, dbvmNotInt,
  dbvmAbsInt, dbvmPowerInt,
  dbvmEqInt = 91, dbvmNeInt, dbvmGtInt, dbvmGeInt, dbvmLtInt, dbvmLeInt, dbvmBetweenInt,
  dbvmNegReal = 98, dbvmAddReal, dbvmSubReal, dbvmMulReal, dbvmDivReal, dbvmAbsReal, dbvmPowerReal,
  dbvmPowerRealInt,
  dbvmEqBinary = 106, dbvmNeBinary, dbvmGtBinary, dbvmGeBinary, dbvmLtBinary, dbvmLeBinary, dbvmBetweenBinary,
  dbvmEqReal = 113, dbvmNeReal, dbvmGtReal, dbvmGeReal, dbvmLtReal, dbvmLeReal, dbvmBetweenReal,
  dbvmEqBool = 120, dbvmNeBool,
  dbvmEqReference = 122, dbvmNeReference,
  dbvmEqString = 124, dbvmNeString, dbvmGtString, dbvmGeString, dbvmLtString, dbvmLeString, dbvmBetweenString,
  dbvmLikeString = 131, dbvmLikeEscapeString,
  dbvmStringUpper = 133, dbvmStringLower,
  dbvmIntToReference = 135, dbvmIntToReal, dbvmRealToInt, dbvmIntToString, dbvmRealToString,
  dbvmStringConcat = 140,
  dbvmDeref = 141,
  dbvmExists = 142,
  dbvmExistsVariable = 143,
  dbvmList = 144,
  dbvmVoid = 169,
};

// One node. Which members mean something depends on the operation:
//   loads: offset (the field's stored offset), field; operand[0] the base (not for Self loads);
//   arrays: elementField (element descriptor, none for bound arrays), elementType, elementSize;
//   references: refTable (the table referred to; none for null);
//   constants: ivalue, fvalue, svalue; variables: var;
//   raw binary and methods: field; EXISTS: existsLevel.
struct dbExprNode {
  dbvmCode cop = dbvmVoid;
  dbExprType type = tpVoid;
  int offset = 0;
  std::unique_ptr<dbExprNode> operand[3];
  dbFieldDescriptor* field = nullptr;      // borrowed
  dbFieldDescriptor* elementField = nullptr;  // borrowed
  int elementType = 0;                     // stored type code of an array's element
  int elementSize = 0;
  dbTableDescriptor* refTable = nullptr;   // borrowed
  int64_t ivalue = 0;
  double fvalue = 0;
  std::string svalue;                      // a string constant's bytes (no NUL inside)
  const void* var = nullptr;               // bound variable address (borrowed)
  int existsLevel = 0;
  std::vector<std::unique_ptr<dbExprNode>> items;  // a list's members (compile time only)
  int depth = 1;                           // height of the subtree rooted here

  dbExprNode() = default;
  dbExprNode(dbvmCode cop, dbExprType type) : cop(cop), type(type) {}
  dbExprNode(const dbExprNode&) = delete;
  dbExprNode& operator=(const dbExprNode&) = delete;
};

// One ORDER BY key: a field of the table (a plain field, or an array field
// ordered by its element count) or an expression evaluated on each record.
struct dbOrderByNode {
  dbFieldDescriptor* field = nullptr;  // field keys; borrowed
  dbTableDescriptor* table = nullptr;  // borrowed
  std::unique_ptr<dbExprNode> expr;    // expression keys
  bool ascent = true;
};

// One FOLLOW BY field: a reference, or array of references, to the query's table.
struct dbFollowByNode {
  dbFieldDescriptor* field = nullptr;  // borrowed
};

// True for the operations that name a bound variable.
inline bool dbIsVariable(dbvmCode cop) { return cop >= dbvmVariableBool && cop <= dbvmVariableRawBinary; }
// True for a plain load of a field of the tested record.
inline bool dbIsSelfLoad(dbvmCode cop) {
  return (cop >= dbvmLoadSelfBool && cop <= dbvmLoadSelfArray) || cop == dbvmLoadSelfRawBinary;
}
