/*
 * Builds a one-line prefix string from a compiled expression tree, so a test can compare a whole
 * tree with one EXPECT_EQ, and switches the process to a comma-decimal locale. summary recurses
 * through the operands and prints each node by its opcode. CommaLocale first tries a list of
 * installed locales, then builds one with localedef, and puts back the earlier locale when it is
 * destroyed. The locale setting is process-wide, so a CommaLocale should live only inside the test
 * that needs it.
 */
#pragma once
// Helpers for the query tests: a readable summary of a compiled tree, and a
// process locale whose decimal point is a comma.

#include <clocale>
#include <cstdlib>
#include <string>

#include "engine286/class.h"
#include "engine286/expression.h"

namespace varnel::test {

// Prefix form of a tree: operation names with their operands in parentheses,
// fields by name, constants by value.
inline std::string summary(const dbExprNode* n) {
  // Only a null root reaches this, since args stops at the first null operand.
  if (n == nullptr) return "-";
  auto args = [&](const char* name) {
    std::string s = name;
    s += "(";
    // At most three operands are printed, and the first empty slot ends the list, so a two-operand
    // comparison prints as EqInt(x,y).
    for (int i = 0; i < 3 && n->operand[i]; i++) {
      if (i > 0) s += ",";
      s += summary(n->operand[i].get());
    }
    return s + ")";
  };
  // This is tested before the load range below, so a self-load prints only the field's full name,
  // with no operand list.
  if (dbIsSelfLoad(n->cop)) return n->field->fullName;
  if (n->cop <= dbvmLoadArray) return args((std::string("Load:") + n->field->fullName).c_str());
  // Self method calls of any result type print as the field name followed by ().
  if (n->cop >= dbvmInvokeSelfMethodBool && n->cop <= dbvmInvokeSelfMethodReference) return n->field->fullName + "()";
  if (dbIsVariable(n->cop)) return "Var";
  switch (n->cop) {
    case dbvmIntConst: return std::to_string(n->ivalue);
    // std::to_string prints six decimals, so a constant 2.5 becomes R2.500000.
    case dbvmRealConst: return "R" + std::to_string(n->fvalue);
    case dbvmStringConst: return "'" + n->svalue + "'";
    case dbvmTrue: return "true";
    case dbvmFalse: return "false";
    case dbvmNull: return "null";
    case dbvmCurrent: return "current";
    case dbvmVoid: return "Void";
    // This pairs with the Exists case below: the loop variable of an Exists1 node prints as i1.
    case dbvmExistsVariable: return "i" + std::to_string(n->existsLevel);
    case dbvmOrBool: return args("Or");
    case dbvmAndBool: return args("And");
    case dbvmNotBool: return args("Not");
    case dbvmOrInt: return args("BitOr");
    case dbvmIsNull: return args("IsNull");
    case dbvmEqInt: return args("EqInt");
    case dbvmNeInt: return args("NeInt");
    case dbvmGtInt: return args("GtInt");
    case dbvmGeInt: return args("GeInt");
    case dbvmLtInt: return args("LtInt");
    case dbvmLeInt: return args("LeInt");
    case dbvmBetweenInt: return args("BetweenInt");
    case dbvmEqReal: return args("EqReal");
    case dbvmGtReal: return args("GtReal");
    case dbvmLtReal: return args("LtReal");
    case dbvmBetweenReal: return args("BetweenReal");
    case dbvmEqString: return args("EqStr");
    case dbvmEqReference: return args("EqRef");
    case dbvmNeReference: return args("NeRef");
    case dbvmEqBool: return args("EqBool");
    case dbvmLikeString: return args("Like");
    case dbvmLikeEscapeString: return args("LikeEsc");
    case dbvmInString: return args("InStr");
    case dbvmInArrayInt1: return args("InInt1");
    case dbvmInArrayReference: return args("InRef");
    case dbvmIntToReference: return args("ToRef");
    case dbvmIntToReal: return args("ToReal");
    case dbvmAddInt: return args("Add");
    case dbvmSubInt: return args("Sub");
    case dbvmMulInt: return args("Mul");
    case dbvmPowerInt: return args("Pow");
    case dbvmPowerRealInt: return args("PowRI");
    case dbvmNegInt: return args("Neg");
    case dbvmStringConcat: return args("Concat");
    case dbvmLengthArray: return args("LenArr");
    case dbvmLengthString: return args("LenStr");
    case dbvmGetAt: return args("At");
    case dbvmCharAt: return args("CharAt");
    case dbvmDeref: return args("Deref");
    case dbvmExists: return args(("Exists" + std::to_string(n->existsLevel)).c_str());
    // An opcode without a name here still prints, as op followed by its number, so the output
    // stays comparable.
    default: return args(("op" + std::to_string(int(n->cop))).c_str());
  }
}

// Switches LC_ALL to a locale whose decimal point is a comma, for the life of
// the object. ok() is false when the machine has none.
class CommaLocale {
 public:
  CommaLocale() {
    // The string setlocale returns can be overwritten by the next setlocale call, so it is copied
    // into saved before any switch; a null result falls back to C.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      // A locale that exists is accepted only if its decimal point really is a comma.
      if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
        active = true;
        return;
      }
    }
    // Build one into the working directory when the tools are there.
    if (std::system("localedef -i de_DE -f UTF-8 ./de_DE.UTF-8 >/dev/null 2>&1") == 0) {
      setenv("LOCPATH", ".", 1);
      if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && *std::localeconv()->decimal_point == ',') {
        active = true;
      }
    }
  }
  // Puts back the locale name saved at construction and removes LOCPATH, so the tests that follow
  // start from the earlier setting.
  ~CommaLocale() {
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
  }
  bool ok() const { return active; }

 private:
  std::string saved;
  bool active = false;
};

}  // namespace varnel::test
