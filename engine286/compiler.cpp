/*
 * Compiles a query, given as a sequence of text pieces and bound variables, into a typed
 * expression tree for one table, plus optional START FROM, FOLLOW BY and ORDER BY parts. scan()
 * turns the pieces into tokens one at a time and returns the saved token again when pushedBack is
 * set, which gives the parser one token of lookahead. A recursive-descent parser (disjunction,
 * conjunction, comparison, sum, product, power, term, qualifiers) consumes the tokens and builds
 * nodes through make(). Typing helpers pick each operator's opcode from the operand types,
 * promoting integers to reals and moving bound variables to the right. Every error goes through
 * error(), which throws Abort for compile() to catch, so compile() resets all scanner and parser
 * state before each run; limits on node count, tree depth, nesting and EXISTS depth bound the work
 * per query.
 */
#include "engine286/compiler.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/schema.h"

// Keyword tokens run from tknAll to tknWhere with nothing after them, and qualifiers() tests that
// range to accept a keyword as a component name, so a new keyword belongs inside that range.
enum dbCompiler::Token : int {
  tknIdent, tknLpar, tknRpar, tknLbr, tknRbr, tknDot, tknComma, tknColon, tknPower, tknAdd, tknSub, tknMul,
  tknDiv, tknEq, tknNe, tknGt, tknGe, tknLt, tknLe, tknIconst, tknFconst, tknSconst, tknVar, tknEof,
  // Keywords.
  tknAll, tknAbs, tknAnd, tknAsc, tknBetween, tknBy, tknCurrent, tknDesc, tknEscape, tknExists, tknFirst,
  tknFalse, tknFollow, tknFrom, tknIn, tknIs, tknInteger, tknInsert, tknInto, tknLast, tknLength, tknLike,
  tknLower, tknNot, tknNull, tknOr, tknOrder, tknReal, tknSelect, tknStart, tknString, tknTable, tknTrue,
  tknUpper, tknWhere,
};

namespace {

using Token = dbCompiler::Token;

// Pairs a keyword's spelling with its token; scan() compares each scanned name against every entry
// in turn.
struct Keyword {
  std::string_view name;
  Token token;
};

// Keywords are lower case only; "ORDER" is an ordinary name.
constexpr Keyword keywords[] = {
    {"all", Token::tknAll},         {"abs", Token::tknAbs},         {"and", Token::tknAnd},
    {"asc", Token::tknAsc},         {"between", Token::tknBetween}, {"by", Token::tknBy},
    {"current", Token::tknCurrent}, {"desc", Token::tknDesc},       {"escape", Token::tknEscape},
    {"exists", Token::tknExists},   {"first", Token::tknFirst},     {"false", Token::tknFalse},
    {"follow", Token::tknFollow},   {"from", Token::tknFrom},       {"in", Token::tknIn},
    {"is", Token::tknIs},           {"integer", Token::tknInteger}, {"insert", Token::tknInsert},
    {"into", Token::tknInto},       {"last", Token::tknLast},       {"length", Token::tknLength},
    {"like", Token::tknLike},       {"lower", Token::tknLower},     {"not", Token::tknNot},
    {"null", Token::tknNull},       {"or", Token::tknOr},           {"order", Token::tknOrder},
    {"real", Token::tknReal},       {"select", Token::tknSelect},   {"start", Token::tknStart},
    {"string", Token::tknString},   {"table", Token::tknTable},     {"true", Token::tknTrue},
    {"upper", Token::tknUpper},     {"where", Token::tknWhere},
};
// Adding an entry to the table fails the build until this count is raised, a reminder to keep the
// table and the keyword tokens in step.
static_assert(sizeof(keywords) / sizeof(keywords[0]) == 35);

// Character classes by hand: the C library's depend on the locale, and Big5
// bytes outside quotes must not pass for letters.
bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Names start with a letter, '$' or '_' and may then hold digits; a leading digit is read as a
// number instead.
bool startsName(unsigned char c) { return isAsciiLetter(c) || c == '$' || c == '_'; }
bool continuesName(unsigned char c) { return startsName(c) || isAsciiDigit(c); }

bool isNumeric(dbExprType t) { return t == tpInteger || t == tpReal; }

// The relation seen from the other side, for putting a bound variable right.
Token mirrored(Token op) {
  switch (op) {
    case Token::tknGt: return Token::tknLt;
    case Token::tknGe: return Token::tknLe;
    case Token::tknLt: return Token::tknGt;
    case Token::tknLe: return Token::tknGe;
    default: return op;
  }
}

// Offset of a relation within its family (=, <>, >, >=, <, <=).
int relationIndex(Token op) {
  switch (op) {
    case Token::tknEq: return 0;
    case Token::tknNe: return 1;
    case Token::tknGt: return 2;
    case Token::tknGe: return 3;
    case Token::tknLt: return 4;
    // relation() only passes the six relation tokens, so 5 stands for <=.
    default: return 5;
  }
}

// The code relies on each opcode family lying consecutively in the order of the value it is offset
// by, so base plus n picks the n-th member; e.g. dbvmEqInt plus 3 is the >= comparison of
// integers.
dbvmCode plus(dbvmCode base, int n) { return dbvmCode(int(base) + n); }

}  // namespace

// --- Errors --------------------------------------------------------------------

void dbCompiler::error(const std::string& message, int pos) {
  // A negative position means the error is at the character just read: offset has already moved
  // past it, hence the minus one.
  if (pos < 0) {
    pos = int(offset) - int(lineStart) - 1;
    if (pos < 0) pos = 0;
  } else if (pos < wherePos) {
    pos = wherePos;
  }
  if (db != nullptr) {
    db->reportError(dbDatabase::QueryError, message.c_str(), pos);
  } else {
    std::fprintf(stderr, "%s in position %d\n", message.c_str(), pos);
  }
  // error() never returns: every caller may rely on control leaving through Abort, which compile()
  // catches.
  throw Abort{};
}

// --- Tokens --------------------------------------------------------------------

dbCompiler::Token dbCompiler::scan() {
  // A pushed-back token is handed out once more, and the scanner's position is left untouched.
  if (pushedBack) {
    pushedBack = false;
    return token;
  }
  for (;;) {
    // Past the last piece every call yields tknEof, so the parser may read beyond the end
    // repeatedly.
    if (element >= elements->size()) {
      tokenPos = int(offset - lineStart);
      return token = tknEof;
    }
    const dbQueryElement& e = (*elements)[element];
    // Any non-text piece is a bound variable and becomes one tknVar token; term() and
    // parseStartFrom() read it from variableElement.
    if (e.kind != dbQueryElement::qText) {
      tokenPos = int(offset - lineStart);
      variableElement = &e;
      element += 1;
      return token = tknVar;
    }
    if (textElement != element) {  // positions count within each text piece
      textElement = element;
      offset = 0;
      lineStart = 0;
    }
    const std::string& s = e.text;
    // Whitespace and '--' comments running up to a newline are skipped here; a newline also marks
    // the start of the next line, from which token columns are counted.
    while (offset < s.size()) {
      char c = s[offset];
      if (c == '\n') {
        offset += 1;
        lineStart = offset;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        offset += 1;
      } else if (c == '-' && offset + 1 < s.size() && s[offset + 1] == '-') {
        while (offset < s.size() && s[offset] != '\n') offset += 1;
      } else {
        break;
      }
    }
    if (offset >= s.size()) {  // the end of a piece ends a token
      element += 1;
      continue;
    }
    tokenPos = int(offset - lineStart);
    // c is read unsigned so that bytes above 127 reach the checks below as they are, match no
    // case, name or digit, and end in 'Invalid symbol'.
    unsigned char c = static_cast<unsigned char>(s[offset++]);
    // next() peeks at the following byte without consuming it and gives -1 at the end of the
    // piece, so a two-character operator never spans pieces.
    auto next = [&]() -> int { return offset < s.size() ? static_cast<unsigned char>(s[offset]) : -1; };
    switch (c) {
      case '(': return token = tknLpar;
      case ')': return token = tknRpar;
      case '[': return token = tknLbr;
      case ']': return token = tknRbr;
      case '.': return token = tknDot;
      case ',': return token = tknComma;
      case ':': return token = tknColon;
      case '^': return token = tknPower;
      case '+': return token = tknAdd;
      case '-': return token = tknSub;
      case '*': return token = tknMul;
      case '/': return token = tknDiv;
      case '=': return token = tknEq;
      // '||' is read as tknAdd, the same token as '+', so it concatenates strings through
      // arithmetic().
      case '|':
        if (next() == '|') {
          offset += 1;
          return token = tknAdd;
        }
        // error() throws, so there is no fall-through into the next case.
        error("Invalid token '|'");
      case '!':
        if (next() == '=') {
          offset += 1;
          return token = tknNe;
        }
        error("Invalid token '!'");
      case '<':
        if (next() == '=') {
          offset += 1;
          return token = tknLe;
        }
        // '<>' and '!=' both give tknNe.
        if (next() == '>') {
          offset += 1;
          return token = tknNe;
        }
        return token = tknLt;
      case '>':
        if (next() == '=') {
          offset += 1;
          return token = tknGe;
        }
        return token = tknGt;
      // Inside quotes any byte is kept as is; a doubled quote stands for one quote, so 'it''s'
      // yields it's.
      case '\'': {
        stringValue.clear();
        for (;;) {
          if (offset >= s.size()) error("Unterminated character constant");
          char ch = s[offset++];
          if (ch == '\'') {
            if (next() != '\'') break;
            offset += 1;
          }
          // The check comes before the append, so a literal may hold exactly maxLiteralLength
          // characters.
          if (stringValue.size() == maxLiteralLength) error("String constant too long");
          stringValue += ch;
        }
        return token = tknSconst;
      }
      default:
        break;
    }
    // A leading minus is never part of the number; term() applies it as unary minus.
    if (isAsciiDigit(c)) {
      size_t start = offset - 1;
      while (offset < s.size() && isAsciiDigit(static_cast<unsigned char>(s[offset]))) offset += 1;
      const char* first = s.data() + start;
      const char* last = s.data() + s.size();
      // A digit run followed by '.', 'e' or 'E' is reparsed from its start as a real, and offset
      // moves to wherever from_chars stopped; e.g. '12.5' gives 12.5.
      if (offset < s.size() && (s[offset] == '.' || s[offset] == 'e' || s[offset] == 'E')) {
        // from_chars reads the C form whatever the locale's decimal point.
        auto [end, ec] = std::from_chars(first, last, realValue, std::chars_format::general);
        if (ec != std::errc()) error("Bad floating point constant");
        offset = size_t(end - s.data());
        return token = tknFconst;
      }
      // Only the digit run is parsed as an integer; a value too large for intValue makes
      // from_chars fail and is reported as a bad constant.
      auto [end, ec] = std::from_chars(first, s.data() + offset, intValue);
      if (ec != std::errc() || end != s.data() + offset) error("Bad integer constant");
      return token = tknIconst;
    }
    if (startsName(c)) {
      size_t start = offset - 1;
      while (offset < s.size() && continuesName(static_cast<unsigned char>(s[offset]))) offset += 1;
      // A name of exactly maxNameLength characters is allowed.
      if (offset - start > maxNameLength) error("Name too long");
      // identifier is set even for keywords, which lets qualifiers() use the spelling of a keyword
      // written after '.'.
      identifier.assign(s, start, offset - start);
      for (const Keyword& k : keywords) {
        if (k.name == identifier) return token = k.token;
      }
      return token = tknIdent;
    }
    error("Invalid symbol");
  }
}

// "from" is both a keyword and the name of fields such as a message's sender:
// where an operand or a field name is expected and the table has such a
// field, the word names the field.
dbCompiler::Token dbCompiler::scanKeywordAsField(Token t) {
  // Only FROM gets this treatment, and only when the compiled table itself defines a field named
  // from; the token is rewritten to tknIdent, leaving identifier as scanned.
  if (t == tknFrom && table != nullptr && table->findSymbol("from") != nullptr) return token = tknIdent;
  return t;
}

// --- Nodes ---------------------------------------------------------------------

void dbCompiler::countNode() {
  // Each node made or cloned counts once, so maxNodes bounds the whole tree of one compile,
  // IN-list copies included.
  if (++nodes > maxNodes) error("Condition is too complex");
}

// Builds a node of up to three operands, taking ownership of them; its depth is one more than its
// deepest operand, e.g. a leaf has depth 1 and a+b has depth 2, and too deep a tree aborts.
dbCompiler::NodePtr dbCompiler::make(dbvmCode cop, dbExprType type, NodePtr a, NodePtr b, NodePtr c) {
  countNode();
  auto n = std::make_unique<dbExprNode>(cop, type);
  int depth = 0;
  for (NodePtr* p : {&a, &b, &c}) {
    if (*p && (*p)->depth > depth) depth = (*p)->depth;
  }
  n->depth = depth + 1;
  n->operand[0] = std::move(a);
  n->operand[1] = std::move(b);
  n->operand[2] = std::move(c);
  if (n->depth > maxTreeDepth) error("Condition is nested too deeply");
  return n;
}

// Integer constants are converted in place, so 3 becomes the real constant 3.0 with no extra node;
// other integer expressions are wrapped in a conversion node, and non-integers are left alone.
void dbCompiler::toReal(NodePtr& node) {
  if (node->type != tpInteger) return;
  if (node->cop == dbvmIntConst) {
    node->cop = dbvmRealConst;
    node->type = tpReal;
    node->fvalue = double(node->ivalue);
    return;
  }
  node = make(dbvmIntToReal, tpReal, std::move(node));
}

// Looks a table up by name: first the table being compiled, then the tables bound to the database,
// then the registered descriptors; an empty name yields null.
dbTableDescriptor* dbCompiler::tableNamed(const std::string& name) const {
  if (name.empty()) return nullptr;
  if (table != nullptr && name == table->name) return table;
  if (db != nullptr) {
    if (dbTableDescriptor* t = dbFindBoundTable(*db, name.c_str())) return t;
  }
  return dbTableDescriptor::findRegistered(name);
}

// A reference field's target is its resolved descriptor when set, or else looked up by the
// target's name.
dbTableDescriptor* dbCompiler::targetOf(dbFieldDescriptor* fd) const {
  if (fd->targetTable != nullptr) return fd->targetTable;
  return tableNamed(fd->targetTableName);
}

// A load of the field from the record being tested (base none) or from the
// record or array element that base yields.
dbCompiler::NodePtr dbCompiler::loadField(dbFieldDescriptor* fd, NodePtr base, int pos) {
  const bool self = base == nullptr;
  NodePtr n;
  switch (fd->dbType) {
    case dbFieldBool:
    case dbFieldInt1:
    case dbFieldInt2:
    case dbFieldInt4:
    case dbFieldInt8:
    case dbFieldReal4:
    case dbFieldReal8:
    case dbFieldString:
    case dbFieldReference:
    case dbFieldArray: {
      // Indexed by the field type, so the ten field types from dbFieldBool to dbFieldArray must be
      // numbered 0 to 9 in this order, and each load opcode family must follow the same order.
      static constexpr dbExprType types[] = {tpBoolean, tpInteger, tpInteger, tpInteger, tpInteger,
                                             tpReal,    tpReal,    tpString,  tpReference, tpArray};
      n = make(plus(self ? dbvmLoadSelfBool : dbvmLoadBool, fd->dbType), types[fd->dbType], std::move(base));
      break;
    }
    case dbFieldRawBinary:
      n = make(self ? dbvmLoadSelfRawBinary : dbvmLoadRawBinary, tpRawBinary, std::move(base));
      break;
    case dbFieldStructure:
      // A structure yields a placeholder that only keeps the base; qualifiers() reads a component
      // through it, and a structure left unqualified is an error there.
      n = make(dbvmVoid, tpStructure, std::move(base));
      break;
    default:
      // Method fields occupy dbFieldMethodBool onward in the same order as the plain scalar types,
      // up to reference; one without a trampoline is treated as not found.
      if (fd->dbType >= dbFieldMethodBool && fd->dbType <= dbFieldMethodBool + dbFieldReference &&
          fd->trampoline != nullptr) {
        static constexpr dbExprType types[] = {tpBoolean, tpInteger, tpInteger, tpInteger, tpInteger,
                                               tpReal,    tpReal,    tpString,  tpReference};
        int t = fd->dbType - dbFieldMethodBool;
        n = make(plus(self ? dbvmInvokeSelfMethodBool : dbvmInvokeMethodBool, t), types[t], std::move(base));
        break;
      }
      error("Field not found", pos);
  }
  n->field = fd;
  n->offset = fd->dbOffset;
  // A reference remembers its target table so that '.' after it can find the target's fields.
  if (n->type == tpReference) n->refTable = targetOf(fd);
  // An array load records its element descriptor, type and size for indexing and IN; an array of
  // references also keeps the element's target table.
  if (n->type == tpArray) {
    n->elementField = fd->subfields;
    n->elementType = fd->subfields->dbType;
    n->elementSize = fd->subfields->dbSize;
    if (n->elementType == dbFieldReference) n->refTable = targetOf(fd->subfields);
  }
  return n;
}

dbCompiler::NodePtr dbCompiler::variable(const dbQueryElement& e) {
  using K = dbQueryElement;
  if (e.kind == K::qVarString && e.ptr == nullptr) {  // a value the query holds itself
    NodePtr n = make(dbvmStringConst, tpString);
    n->svalue = e.text;
    return n;
  }
  // Indexed by the element kind; kind 0 is plain text, so the opcode family starts at
  // dbvmVariableBool for kind 1.
  static constexpr dbExprType types[] = {tpVoid,   tpBoolean, tpInteger,   tpInteger, tpInteger,
                                         tpInteger, tpReal,   tpReal,      tpString,  tpString,
                                         tpReference, tpArray, tpArray,    tpRawBinary};
  NodePtr n = make(plus(dbvmVariableBool, e.kind - 1), types[e.kind]);
  n->var = e.ptr;
  if (e.kind == K::qVarReference || e.kind == K::qVarArrayOfRef || e.kind == K::qVarArrayOfRefPtr) {
    n->refTable = e.refTable != nullptr ? e.refTable : tableNamed(e.refTableName);
  }
  // Every array variable is taken as an array of references sized as oid_t, with no element
  // descriptor; qualifiers() uses the missing descriptor to load a reference per element.
  if (n->type == tpArray) {
    n->elementType = dbFieldReference;
    n->elementSize = int(sizeof(oid_t));
  }
  return n;
}

// --- Grammar -------------------------------------------------------------------

bool dbCompiler::compile(dbQuery& query) {
  dbCheck(table != nullptr);  // a query is always compiled for a table
  query.tree.reset();
  query.orderBy.clear();
  query.followBy.clear();
  query.table = nullptr;
  query.startFrom = dbQuery::StartFromAny;
  query.startFromVariable = nullptr;
  elements = &query.getElements();
  element = 0;
  // An index no piece has, so the first text piece resets offset and lineStart in scan().
  textElement = SIZE_MAX;
  offset = lineStart = 0;
  tokenPos = wherePos = 0;
  pushedBack = false;
  // All parser state is reset here, because a previous compile may have ended midway through an
  // Abort.
  existsVariables.clear();
  nesting = 0;
  nodes = 0;
  try {
    dbQuery result;  // built aside, so that a failure leaves nothing behind
    parseQuery(result);
    query.tree = std::move(result.tree);
    query.orderBy = std::move(result.orderBy);
    query.followBy = std::move(result.followBy);
    query.startFrom = result.startFrom;
    query.startFromVariable = result.startFromVariable;
    query.table = table;
    return true;
  } catch (const Abort&) {
    return false;
  }
}

void dbCompiler::parseQuery(dbQuery& query) {
  Token t = scan();
  // A leading WHERE is optional; its position becomes the floor for reported error positions.
  if (t == tknWhere) {
    wherePos = tokenPos;
    t = scan();
  }
  // The token after WHERE is only peeked at, to see whether any condition is present.
  unget();
  if (t == tknStart || t == tknOrder || t == tknEof) {
    // With no condition the tree is a single node of type tpVoid.
    query.tree = make(dbvmVoid, tpVoid);
  } else {
    query.tree = disjunction();
    if (query.tree->type != tpBoolean && query.tree->type != tpVoid) {
      // wherePos is cleared so that position 0 is not raised to the WHERE keyword.
      wherePos = 0;
      error("Conditional expression should have boolean type\n", 0);
    }
  }
  t = scan();
  // FOLLOW BY is read only after START FROM, and ORDER BY comes last.
  if (t == tknStart) {
    parseStartFrom(query);
    t = scan();
    if (t == tknFollow) {
      parseFollowBy(query);
      t = scan();
    }
  }
  if (t == tknOrder) parseOrderBy(query);
  // Whatever follows the last recognised part is not read.
}

// OR and AND are right-associative: the operands are gathered in a loop and
// joined from the right, so a long chain costs no parser stack.
dbCompiler::NodePtr dbCompiler::disjunction() {
  std::vector<NodePtr> operands;
  std::vector<int> positions;
  operands.push_back(conjunction());
  while (scan() == tknOr) {
    positions.push_back(tokenPos);
    operands.push_back(conjunction());
  }
  unget();
  NodePtr right = std::move(operands.back());
  // Joins from the right, so a or b or c becomes a or (b or c); positions[i] is the OR between
  // operand i and the rest, and errors are reported there.
  for (size_t i = operands.size() - 1; i-- > 0;) {
    NodePtr left = std::move(operands[i]);
    if (left->type == tpBoolean && right->type == tpBoolean) {
      right = make(dbvmOrBool, tpBoolean, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      right = make(dbvmOrInt, tpInteger, std::move(left), std::move(right));
    } else {
      error("Bad operands for OR operator", positions[i]);
    }
  }
  return right;
}

// Same scheme as disjunction(), for AND, one level tighter.
dbCompiler::NodePtr dbCompiler::conjunction() {
  std::vector<NodePtr> operands;
  std::vector<int> positions;
  operands.push_back(comparison());
  while (scan() == tknAnd) {
    positions.push_back(tokenPos);
    operands.push_back(comparison());
  }
  unget();
  NodePtr right = std::move(operands.back());
  for (size_t i = operands.size() - 1; i-- > 0;) {
    NodePtr left = std::move(operands[i]);
    if (left->type == tpBoolean && right->type == tpBoolean) {
      right = make(dbvmAndBool, tpBoolean, std::move(left), std::move(right));
    } else if (left->type == tpInteger && right->type == tpInteger) {
      right = make(dbvmAndInt, tpInteger, std::move(left), std::move(right));
    } else {
      error("Bad operands for AND operator", positions[i]);
    }
  }
  return right;
}

// Parses an arithmetic operand and at most one following relation, IS [NOT] NULL, [NOT] BETWEEN,
// [NOT] LIKE or [NOT] IN; without one the operand is returned as is.
dbCompiler::NodePtr dbCompiler::comparison() {
  NodePtr left = sum();
  Token t = scan();
  int pos = tokenPos;
  switch (t) {
    case tknEq:
    case tknNe:
    case tknGt:
    case tknGe:
    case tknLt:
    case tknLe: {
      NodePtr right = sum();
      return relation(t, std::move(left), std::move(right), pos);
    }
    case tknIs: {
      bool negate = false;
      t = scan();
      if (t == tknNot) {
        negate = true;
        if (scan() != tknNull) error("NULL expected", tokenPos);
      } else if (t != tknNull) {
        error("[NOT] NULL expected", tokenPos);
      }
      // Only references can be tested for null; the type is checked after the keywords are read.
      if (left->type != tpReference) error("IS [NOT] NULL predicate can be applied only to references", pos);
      NodePtr n = make(dbvmIsNull, tpBoolean, std::move(left));
      return negate ? make(dbvmNotBool, tpBoolean, std::move(n)) : std::move(n);
    }
    default:
      break;
  }
  bool negate = false;
  // NOT after the left operand must introduce LIKE, BETWEEN or IN; the whole predicate is then
  // wrapped in a boolean NOT.
  if (t == tknNot) {
    negate = true;
    t = scan();
    pos = tokenPos;
    if (t != tknLike && t != tknBetween && t != tknIn) error("LIKE, BETWEEN or IN expected", pos);
  }
  NodePtr result;
  if (t == tknBetween) {
    NodePtr low = sum();
    // The AND of BETWEEN is taken here, since sum() stops before it and never reaches
    // conjunction().
    if (scan() != tknAnd) error("AND expected", tokenPos);
    NodePtr high = sum();
    result = between(std::move(left), std::move(low), std::move(high), pos);
  } else if (t == tknLike) {
    NodePtr pattern = sum();
    NodePtr escape;
    // ESCAPE accepts only a string literal, kept as a constant node; without it the token read is
    // pushed back.
    if (scan() == tknEscape) {
      if (scan() != tknSconst) error("String literal espected after ESCAPE", tokenPos);
      escape = make(dbvmStringConst, tpString);
      escape->svalue = stringValue;
    } else {
      unget();
    }
    result = like(std::move(left), std::move(pattern), std::move(escape), pos);
  } else if (t == tknIn) {
    NodePtr set = sum();
    result = in(std::move(left), std::move(set), pos);
  } else {
    // No predicate follows: the token is pushed back and the operand stands alone.
    unget();
    return left;
  }
  return negate ? make(dbvmNotBool, tpBoolean, std::move(result)) : std::move(result);
}

// Left-associative: 8 - 3 - 2 is (8 - 3) - 2, that is 3.
dbCompiler::NodePtr dbCompiler::sum() {
  NodePtr left = product();
  for (;;) {
    Token t = scan();
    if (t != tknAdd && t != tknSub) {
      unget();
      return left;
    }
    int pos = tokenPos;
    NodePtr right = product();
    left = arithmetic(t, std::move(left), std::move(right), pos);
  }
}

// Same as sum() for * and /, binding tighter.
dbCompiler::NodePtr dbCompiler::product() {
  NodePtr left = power();
  for (;;) {
    Token t = scan();
    if (t != tknMul && t != tknDiv) {
      unget();
      return left;
    }
    int pos = tokenPos;
    NodePtr right = power();
    left = arithmetic(t, std::move(left), std::move(right), pos);
  }
}

// Right-associative through recursion: 2^3^2 is 2^(3^2), that is 512; each level counts toward
// maxNesting so a long chain cannot exhaust the stack.
dbCompiler::NodePtr dbCompiler::power() {
  NodePtr base = term();
  if (scan() != tknPower) {
    unget();
    return base;
  }
  int pos = tokenPos;
  if (++nesting > maxNesting) error("Condition is nested too deeply", pos);
  NodePtr exponent = power();
  // If the recursion throws, nesting is not restored here; compile() resets it before each run.
  nesting -= 1;
  return arithmetic(tknPower, std::move(base), std::move(exponent), pos);
}

// Parses a single operand: a name, a constant, a parenthesised expression or list, a unary
// operator, a function, EXISTS, or a bound variable, then any '.' or '[' that follows it.
dbCompiler::NodePtr dbCompiler::term() {
  // Undoes the increment on every exit from term(), returns and throws alike.
  struct Nest {
    int& n;
    ~Nest() { n -= 1; }
  } nest{++nesting};
  Token t = scan();
  int pos = tokenPos;
  if (nesting > maxNesting) error("Condition is nested too deeply", pos);
  // A WHERE may also open an operand; it only moves the floor for error positions.
  if (t == tknWhere) {
    wherePos = pos;
    t = scan();
    pos = tokenPos;
  }
  t = scanKeywordAsField(t);
  NodePtr n;
  switch (t) {
    case tknIdent: {
      // EXISTS variables are searched from the innermost outward, so an inner variable hides an
      // outer one of the same name and wins over a field; the result is a free variable node
      // carrying its stack level, with no qualifiers.
      for (size_t i = existsVariables.size(); i-- > 0;) {
        if (existsVariables[i].name == identifier) {
          existsVariables[i].used = true;
          n = make(dbvmExistsVariable, tpFreeVar);
          n->existsLevel = int(i);
          return n;
        }
      }
      dbFieldDescriptor* fd = table != nullptr ? table->findSymbol(identifier.c_str()) : nullptr;
      if (fd == nullptr) error("Field not found", pos);
      return qualifiers(loadField(fd, nullptr, pos));
    }
    case tknLpar: {
      n = disjunction();
      t = scan();
      // A comma after the first expression makes a list node, which in() expands; '(a)' alone
      // gives a itself.
      if (t == tknComma) {
        NodePtr list = make(dbvmList, tpList);
        list->items.push_back(std::move(n));
        do {
          list->items.push_back(disjunction());
        } while ((t = scan()) == tknComma);
        n = std::move(list);
      }
      if (t != tknRpar) error("')' expected", tokenPos);
      return n;
    }
    // Numeric constants take no qualifiers, unlike strings, which may be indexed.
    case tknIconst:
      n = make(dbvmIntConst, tpInteger);
      n->ivalue = intValue;
      return n;
    case tknFconst:
      n = make(dbvmRealConst, tpReal);
      n->fvalue = realValue;
      return n;
    case tknSconst:
      n = make(dbvmStringConst, tpString);
      n->svalue = stringValue;
      return qualifiers(std::move(n));
    case tknSub:
      // The operand of unary minus is itself a term, so -a.b negates the field and -2^2 is (-2)^2.
      n = term();
      if (n->cop == dbvmIntConst) {
        // Constants are folded; the negation is done in unsigned arithmetic, so no value overflows
        // a signed int64_t.
        n->ivalue = int64_t(0 - uint64_t(n->ivalue));
      } else if (n->cop == dbvmRealConst) {
        n->fvalue = -n->fvalue;
      } else if (n->type == tpInteger) {
        n = make(dbvmNegInt, tpInteger, std::move(n));
      } else if (n->type == tpReal) {
        n = make(dbvmNegReal, tpReal, std::move(n));
      } else {
        error("Unary minus can be applied only to integer or real expressions", pos);
      }
      return n;
    case tknAdd:
      error("Using of unary plus operator has no sence", pos);
    case tknNot:
      // NOT takes a whole comparison, so NOT a = b means NOT (a = b); an integer constant is
      // folded to its bitwise complement.
      n = comparison();
      if (n->cop == dbvmIntConst) {
        n->ivalue = ~n->ivalue;
      } else if (n->type == tpInteger) {
        n = make(dbvmNotInt, tpInteger, std::move(n));
      } else if (n->type == tpBoolean) {
        n = make(dbvmNotBool, tpBoolean, std::move(n));
      } else {
        error("NOT operator can be applied only to integer or boolean expressions", pos);
      }
      return n;
    case tknNull:
      // NULL is typed as a reference, so it compares with reference fields.
      return make(dbvmNull, tpReference);
    case tknTrue:
      return make(dbvmTrue, tpBoolean);
    case tknFalse:
      return make(dbvmFalse, tpBoolean);
    case tknExists:
      return existsClause(pos);
    case tknLength:
    case tknLower:
    case tknUpper:
    case tknAbs:
    case tknInteger:
    case tknReal:
    case tknString:
      // The function's result may itself be qualified, e.g. indexed.
      return qualifiers(function(t, pos));
    case tknFirst:
    case tknLast:
    case tknCurrent:
      // FIRST, LAST and CURRENT are references into the table being compiled, so '.' can follow
      // them.
      n = make(t == tknFirst ? dbvmFirst : t == tknLast ? dbvmLast : dbvmCurrent, tpReference);
      n->refTable = table;
      return qualifiers(std::move(n));
    case tknVar:
      return qualifiers(variable(*variableElement));
    default:
      error("operand expected", pos);
  }
}

// Parses 'EXISTS name: term'; the name is pushed on existsVariables for the body and popped after,
// and if the body never uses it the EXISTS node is dropped and the body returned alone.
dbCompiler::NodePtr dbCompiler::existsClause(int pos) {
  if (scan() != tknIdent) error("Free variable name expected", tokenPos);
  // A name is refused once maxExistsNesting clauses are open.
  if (int(existsVariables.size()) >= maxExistsNesting) error("Too many nested EXISTS clauses\n", pos);
  existsVariables.push_back({identifier, false});
  size_t level = existsVariables.size() - 1;
  if (scan() != tknColon) error("':' expected", tokenPos);
  // The body's first token is read and pushed back only to learn its position for the type error
  // below.
  scan();
  int bodyPos = tokenPos;
  unget();
  // The body is a single term, so a condition with operators must be parenthesised.
  NodePtr body = term();
  if (body->type != tpBoolean) error("Expresion in EXISTS clause should be of boolean type", bodyPos);
  bool used = existsVariables[level].used;
  existsVariables.pop_back();
  if (!used) return body;
  NodePtr n = make(dbvmExists, tpBoolean, std::move(body));
  // existsLevel is the variable's index on the stack, matching the level stored in the body's
  // free-variable nodes.
  n->existsLevel = int(level);
  return n;
}

// The argument is a single term, so LENGTH x and LENGTH(x) both parse; the keyword and the
// argument type choose the opcode.
dbCompiler::NodePtr dbCompiler::function(Token t, int pos) {
  NodePtr arg = term();
  switch (t) {
    case tknLength:
      if (arg->type == tpArray) return make(dbvmLengthArray, tpInteger, std::move(arg));
      if (arg->type == tpString) return make(dbvmLengthString, tpInteger, std::move(arg));
      error("LENGTH function is defined only for arrays and strings", pos);
    case tknLower:
      if (arg->type != tpString) error("LOWER function can be applied only to string argument", pos);
      return make(dbvmStringLower, tpString, std::move(arg));
    case tknUpper:
      if (arg->type != tpString) error("UPPER function can be applied only to string argument", pos);
      return make(dbvmStringUpper, tpString, std::move(arg));
    case tknAbs:
      if (arg->type == tpInteger) return make(dbvmAbsInt, tpInteger, std::move(arg));
      if (arg->type == tpReal) return make(dbvmAbsReal, tpReal, std::move(arg));
      error("ABS function can be applied only to integer or real expression", pos);
    case tknInteger:
      if (arg->type != tpReal) error("INTEGER function can be applied only to expression of real type", pos);
      return make(dbvmRealToInt, tpInteger, std::move(arg));
    case tknReal:
      if (arg->type != tpInteger) error("REAL function can be applied only to expression of integer type", pos);
      return make(dbvmIntToReal, tpReal, std::move(arg));
    // Only tknString is left among the tokens term() passes here.
    default:  // string
      if (arg->type == tpInteger) return make(dbvmIntToString, tpString, std::move(arg));
      if (arg->type == tpReal) return make(dbvmRealToString, tpString, std::move(arg));
      error("STRING function can be applied only to integer or real expression", pos);
  }
}

// Applies '.' and '[' suffixes in a loop, each wrapping the expression built so far, until another
// token appears.
dbCompiler::NodePtr dbCompiler::qualifiers(NodePtr expr) {
  for (;;) {
    Token t = scan();
    int pos = tokenPos;
    if (t == tknDot) {
      t = scan();
      int namePos = tokenPos;
      // A keyword may name a component after ".", as in "msg.from".
      if (t != tknIdent && !(t >= tknAll && t <= tknWhere)) error("identifier expected", namePos);
      dbFieldDescriptor* fd = nullptr;
      if (expr->type == tpStructure) {
        // A component of a structure is loaded from the structure's own base, so nested structure
        // levels all read the same record or element.
        fd = expr->field->findSymbol(identifier.c_str());
        if (fd == nullptr) error(t == tknIdent ? "Field not found" : "identifier expected", namePos);
        expr = loadField(fd, std::move(expr->operand[0]), namePos);
      } else if (expr->type == tpReference) {
        dbTableDescriptor* target = expr->refTable;
        fd = target != nullptr ? target->findSymbol(identifier.c_str()) : nullptr;
        if (fd == nullptr) error(t == tknIdent ? "Field not found" : "identifier expected", namePos);
        // A component of a reference is read from the record it points to, through a dereference
        // node.
        NodePtr record = make(dbvmDeref, tpReference, std::move(expr));
        expr = loadField(fd, std::move(record), namePos);
      } else {
        error("Left operand of '.' should be structure or reference", pos);
      }
      continue;
    }
    // An array or string is indexed; '[' after a structure falls through to the check below and is
    // reported as a missing '.'.
    if (t == tknLbr && expr->type != tpStructure) {
      NodePtr index = disjunction();
      if (scan() != tknRbr) error("']' expected", tokenPos);
      if (expr->type != tpArray && expr->type != tpString) error("Index can be applied only to arrays", pos);
      // An EXISTS variable may stand as the index.
      if (index->type != tpInteger && index->type != tpFreeVar) error("Index should have integer type", pos);
      // Indexing a string yields an integer character and ends the qualifiers.
      if (expr->type == tpString) return make(dbvmCharAt, tpInteger, std::move(expr), std::move(index));
      dbFieldDescriptor* element = expr->elementField;
      dbTableDescriptor* target = expr->refTable;
      int elementSize = expr->elementSize;
      // The element is fetched as raw bytes of elementSize, then loaded as its field type, so
      // 'a[i].x' works for arrays of structures.
      NodePtr at = make(dbvmGetAt, tpRawBinary, std::move(expr), std::move(index));
      at->elementSize = elementSize;
      if (element != nullptr) {
        expr = loadField(element, std::move(at), pos);
      } else {  // a bound array of references
        expr = make(dbvmLoadReference, tpReference, std::move(at));
        expr->refTable = target;
      }
      continue;
    }
    unget();
    if (expr->type == tpStructure) error("'.' expected", pos);
    return expr;
  }
}

// --- Typing --------------------------------------------------------------------

dbCompiler::NodePtr dbCompiler::relation(Token op, NodePtr left, NodePtr right, int pos) {
  // A bound variable on the left goes right, so that the field stands left.
  if (dbIsVariable(left->cop)) {
    std::swap(left, right);
    // Swapping flips the relation, e.g. ':x < price' becomes 'price > :x'.
    op = mirrored(op);
  }
  // r is the offset within each six-member opcode family, e.g. 3 for >=.
  const int r = relationIndex(op);
  dbExprType lt = left->type, rt = right->type;
  // A real on either side promotes both to real, so 2 < 2.5 compares 2.0 with 2.5.
  if (lt == tpReal || rt == tpReal) {
    if (!isNumeric(lt) || !isNumeric(rt)) error("operands of relation operator should be of intger, real or string type", pos);
    toReal(left);
    toReal(right);
    return make(plus(dbvmEqReal, r), tpBoolean, std::move(left), std::move(right));
  }
  if (lt == tpInteger && rt == tpInteger) return make(plus(dbvmEqInt, r), tpBoolean, std::move(left), std::move(right));
  if (lt == tpString && rt == tpString) {
    return make(plus(dbvmEqString, r), tpBoolean, std::move(left), std::move(right));
  }
  if (lt == tpBoolean && rt == tpBoolean) {
    if (r > 1) error("Boolean variables can be checked only for equality", pos);
    return make(plus(dbvmEqBool, r), tpBoolean, std::move(left), std::move(right));
  }
  // A reference may be compared with an integer, which is converted to a reference first; integer
  // with integer is caught above.
  if ((lt == tpReference || lt == tpInteger) && (rt == tpReference || rt == tpInteger)) {
    if (r > 1) error("References can be checked only for equality", pos);
    if (lt == tpInteger) left = make(dbvmIntToReference, tpReference, std::move(left));
    if (rt == tpInteger) right = make(dbvmIntToReference, tpReference, std::move(right));
    return make(plus(dbvmEqReference, r), tpBoolean, std::move(left), std::move(right));
  }
  if (lt == tpRawBinary && rt == tpRawBinary) {
    // The node carries the left operand's field descriptor, or the right's when the left has none,
    // and at least one side must be a field load.
    dbFieldDescriptor* fd = left->field != nullptr ? left->field : right->field;
    if (fd == nullptr || !(dbIsSelfLoad(left->cop) || left->cop == dbvmLoadRawBinary ||
                           dbIsSelfLoad(right->cop) || right->cop == dbvmLoadRawBinary)) {
      error("Operations with raw binary types should include at least one record field", pos);
    }
    NodePtr n = make(plus(dbvmEqBinary, r), tpBoolean, std::move(left), std::move(right));
    n->field = fd;
    return n;
  }
  error("operands of relation operator should be of integer, real or string type", pos);
}

// Reals promote all three operands; otherwise all three must share a type among integer, string
// and raw binary.
dbCompiler::NodePtr dbCompiler::between(NodePtr value, NodePtr low, NodePtr high, int pos) {
  dbExprType t[3] = {value->type, low->type, high->type};
  if (t[0] == tpReal || t[1] == tpReal || t[2] == tpReal) {
    for (dbExprType x : t) {
      if (!isNumeric(x)) error("operand of BETWEEN operator should be of integer, real or string type", pos);
    }
    toReal(value);
    toReal(low);
    toReal(high);
    return make(dbvmBetweenReal, tpBoolean, std::move(value), std::move(low), std::move(high));
  }
  if (t[0] == t[1] && t[1] == t[2]) {
    if (t[0] == tpInteger) return make(dbvmBetweenInt, tpBoolean, std::move(value), std::move(low), std::move(high));
    if (t[0] == tpString) {
      return make(dbvmBetweenString, tpBoolean, std::move(value), std::move(low), std::move(high));
    }
    if (t[0] == tpRawBinary) {
      dbFieldDescriptor* fd = nullptr;
      // The first of value, low and high that is a field load supplies the field descriptor.
      for (NodePtr* n : {&value, &low, &high}) {
        if (fd == nullptr && (dbIsSelfLoad((*n)->cop) || (*n)->cop == dbvmLoadRawBinary)) fd = (*n)->field;
      }
      if (fd == nullptr) error("Operations with raw binary types should include at least one record field", pos);
      NodePtr n = make(dbvmBetweenBinary, tpBoolean, std::move(value), std::move(low), std::move(high));
      n->field = fd;
      return n;
    }
  }
  error("operands of BETWEEN operator should be of integer, real or string type", pos);
}

// An escape literal, when given, becomes the third operand and selects the escaping opcode.
dbCompiler::NodePtr dbCompiler::like(NodePtr text, NodePtr pattern, NodePtr escape, int pos) {
  if (text->type != tpString || pattern->type != tpString) error("operands of LIKE operator should be of string type", pos);
  if (escape != nullptr) {
    return make(dbvmLikeEscapeString, tpBoolean, std::move(text), std::move(pattern), std::move(escape));
  }
  return make(dbvmLikeString, tpBoolean, std::move(text), std::move(pattern));
}

dbCompiler::NodePtr dbCompiler::in(NodePtr value, NodePtr set, int pos) {
  if (set->type == tpString) {
    if (value->type != tpString) error("Left operand of IN expression hasn't string type", pos);
    return make(dbvmInString, tpBoolean, std::move(value), std::move(set));
  }
  // For an array the value must match the element type, with an integer accepted and converted for
  // references; the opcode is offset by the element type, so that family follows the field-type
  // order too.
  if (set->type == tpArray) {
    const int et = set->elementType;
    bool ok = false;
    switch (et) {
      case dbFieldBool: ok = value->type == tpBoolean; break;
      case dbFieldInt1:
      case dbFieldInt2:
      case dbFieldInt4:
      case dbFieldInt8: ok = value->type == tpInteger; break;
      case dbFieldReal4:
      case dbFieldReal8: ok = value->type == tpReal; break;
      case dbFieldString: ok = value->type == tpString; break;
      case dbFieldReference:
        ok = value->type == tpReference || value->type == tpInteger;
        if (value->type == tpInteger) value = make(dbvmIntToReference, tpReference, std::move(value));
        break;
      default: break;
    }
    if (!ok) error("Type of selective expression of IN operator doesn't match type of the array", pos);
    NodePtr n = make(plus(dbvmInArrayBool, et), tpBoolean, std::move(value), std::move(set));
    // The element size comes from the array operand, now operand 1 of the new node.
    n->elementSize = n->operand[1]->elementSize;
    return n;
  }
  if (set->type == tpList) {
    // value IN (a, b, c) is value = a or value = b or value = c; each
    // equality gets its own copy of the value's tree.
    std::vector<NodePtr>& members = set->items;
    std::vector<NodePtr> equalities;
    for (size_t i = 0; i < members.size(); i++) {
      if (!equatable(value->type, members[i]->type)) {
        char message[128];
        // Members are numbered from 1 in the message.
        std::snprintf(message, sizeof message, "Expression %d in right part of IN operator have incompatible type",
                      int(i + 1));
        error(message, pos);
      }
      // Each member is checked with equatable() first, and relation() then picks the opcode; e.g.
      // x IN (1, 2, 3) becomes x = 1 OR (x = 2 OR x = 3).
      equalities.push_back(relation(tknEq, clone(*value), std::move(members[i]), pos));
    }
    NodePtr result = std::move(equalities.back());
    for (size_t i = equalities.size() - 1; i-- > 0;) {
      result = make(dbvmOrBool, tpBoolean, std::move(equalities[i]), std::move(result));
    }
    return result;
  }
  error("List of expressions or array expected", pos);
}

// True when "=" is defined between the two types.
bool dbCompiler::equatable(dbExprType a, dbExprType b) {
  if (isNumeric(a) && isNumeric(b)) return true;
  if ((a == tpReference || a == tpInteger) && (b == tpReference || b == tpInteger)) return true;
  // Mirrors the pairs relation() accepts; raw binary still needs a field load, which relation()
  // checks.
  return a == b && (a == tpString || a == tpBoolean || a == tpRawBinary);
}

// Deep copy of a node, its operands and list items, each copy counting toward maxNodes; depth is
// copied, not recomputed.
dbCompiler::NodePtr dbCompiler::clone(const dbExprNode& n) {
  countNode();
  auto copy = std::make_unique<dbExprNode>(n.cop, n.type);
  copy->offset = n.offset;
  for (int i = 0; i < 3; i++) {
    if (n.operand[i]) copy->operand[i] = clone(*n.operand[i]);
  }
  for (const NodePtr& item : n.items) copy->items.push_back(clone(*item));
  copy->field = n.field;
  copy->elementField = n.elementField;
  copy->elementType = n.elementType;
  copy->elementSize = n.elementSize;
  copy->refTable = n.refTable;
  copy->ivalue = n.ivalue;
  copy->fvalue = n.fvalue;
  copy->svalue = n.svalue;
  copy->var = n.var;
  copy->existsLevel = n.existsLevel;
  copy->depth = n.depth;
  return copy;
}

// Chooses the opcode from the operand types: any real makes the operation real, two integers keep
// it integer, and strings allow only +, as concatenation.
dbCompiler::NodePtr dbCompiler::arithmetic(Token op, NodePtr left, NodePtr right, int pos) {
  dbExprType lt = left->type, rt = right->type;
  if (lt == tpReal || rt == tpReal) {
    if (!isNumeric(lt)) error("operands of arithmetic operators should be of integer or real type", pos);
    if (!isNumeric(rt)) error("operands of arithmetic operator should be of integer or real type", pos);
    // A real raised to an integer keeps its integer exponent, e.g. x^2 with x real uses
    // dbvmPowerRealInt instead of converting 2.
    if (op == tknPower && rt == tpInteger) {
      return make(dbvmPowerRealInt, tpReal, std::move(left), std::move(right));
    }
    toReal(left);
    toReal(right);
    dbvmCode cop = op == tknAdd ? dbvmAddReal : op == tknSub ? dbvmSubReal : op == tknMul ? dbvmMulReal
                 : op == tknDiv ? dbvmDivReal : dbvmPowerReal;
    return make(cop, tpReal, std::move(left), std::move(right));
  }
  if (lt == tpInteger && rt == tpInteger) {
    dbvmCode cop = op == tknAdd ? dbvmAddInt : op == tknSub ? dbvmSubInt : op == tknMul ? dbvmMulInt
                 : op == tknDiv ? dbvmDivInt : dbvmPowerInt;
    return make(cop, tpInteger, std::move(left), std::move(right));
  }
  // '-' on strings reaches its own message; '*', '/' and '^' on strings fall to the error at the
  // end.
  if (lt == tpString && rt == tpString && (op == tknAdd || op == tknSub)) {
    if (op == tknSub) error("Operation - is not defined for strings", pos);
    return make(dbvmStringConcat, tpString, std::move(left), std::move(right));
  }
  error("operands of arithmentic operator should be of integer or real type", pos);
}

// --- START FROM, FOLLOW BY, ORDER BY --------------------------------------------

void dbCompiler::parseStartFrom(dbQuery& query) {
  // START FROM takes FIRST, LAST, or a bound reference or array-of-references variable whose
  // target must be the table being compiled; the variable's address is kept in the query.
  if (scan() != tknFrom) error("FROM expected after START", tokenPos);
  Token t = scan();
  int pos = tokenPos;
  if (t == tknFirst) {
    query.startFrom = dbQuery::StartFromFirst;
  } else if (t == tknLast) {
    query.startFrom = dbQuery::StartFromLast;
  } else if (t == tknVar) {
    const dbQueryElement& e = *variableElement;
    dbTableDescriptor* target = e.refTable != nullptr ? e.refTable : tableNamed(e.refTableName);
    if (e.kind == dbQueryElement::qVarReference) {
      if (target != table) error("Incompatiable type of reference variable", pos);
      query.startFrom = dbQuery::StartFromRef;
    } else if (e.kind == dbQueryElement::qVarArrayOfRef || e.kind == dbQueryElement::qVarArrayOfRefPtr) {
      if (target != table) error("Incompatiable type of array of reference variable", pos);
      query.startFrom = e.kind == dbQueryElement::qVarArrayOfRef ? dbQuery::StartFromArray : dbQuery::StartFromArrayPtr;
    } else {
      error("Reference or array of reference variable expected", pos);
    }
    query.startFromVariable = e.ptr;
  } else {
    error("FIRST, LAST or reference varaible expected", pos);
  }
}

// Reads a comma-separated list of field names, each possibly reaching into structures with '.',
// that must be references or arrays of references to the table itself.
void dbCompiler::parseFollowBy(dbQuery& query) {
  if (scan() != tknBy) error("BY expected after FOLLOW", tokenPos);
  for (;;) {
    // Only the first name of each item may be the word from; names after '.' must be plain
    // identifiers.
    Token t = scanKeywordAsField(scan());
    int pos = tokenPos;
    if (t != tknIdent) error("Field name expected", pos);
    dbFieldDescriptor* fd = table->findSymbol(identifier.c_str());
    if (fd == nullptr) error("Field not found", pos);
    while (fd->dbType == dbFieldStructure) {
      if (scan() != tknDot) error("'.' expected", tokenPos);
      if (scan() != tknIdent) error("Field name expected", tokenPos);
      fd = fd->findSymbol(identifier.c_str());
      if (fd == nullptr) error("Field not found", tokenPos);
    }
    bool follows = (fd->dbType == dbFieldReference && targetOf(fd) == table) ||
                   (fd->dbType == dbFieldArray && fd->subfields->dbType == dbFieldReference &&
                    targetOf(fd->subfields) == table);
    if (!follows) error("Follow field should be of compatibale reference or array of reference type", pos);
    // Each field is inserted at the front, so 'FOLLOW BY a, b' is stored as b then a.
    query.followBy.insert(query.followBy.begin(), dbFollowByNode{fd});
    if (scan() != tknComma) {
      unget();
      return;
    }
  }
}

// Reads keys separated by commas, each an expression with optional ASC or DESC.
void dbCompiler::parseOrderBy(dbQuery& query) {
  if (scan() != tknBy) error("BY expected after ORDER", tokenPos);
  int openParentheses = 0;
  for (;;) {
    Token t = scan();
    // A '(' before a key is counted, and a ')' after the key and its direction closes one; a ')'
    // with none open aborts.
    if (t == tknLpar) {
      openParentheses += 1;
    } else {
      unget();
    }
    // Peeks at the key's first token to record its position for the type error.
    scan();
    int pos = tokenPos;
    unget();
    NodePtr key = disjunction();
    dbOrderByNode entry;
    entry.table = table;
    // A key that dbIsSelfLoad accepts, or LENGTH of a self-loaded array, is kept as its field
    // descriptor; any other key keeps its expression and must be scalar.
    if (dbIsSelfLoad(key->cop)) {
      entry.field = key->field;
    } else if (key->cop == dbvmLengthArray && key->operand[0]->cop == dbvmLoadSelfArray) {
      entry.field = key->operand[0]->field;
    } else {
      if (key->type != tpInteger && key->type != tpBoolean && key->type != tpReal && key->type != tpString &&
          key->type != tpReference) {
        error("Expressions in ORDER BY part should have scalar type", pos);
      }
      entry.expr = std::move(key);
    }
    t = scan();
    if (t == tknAsc) {
      t = scan();
    } else if (t == tknDesc) {
      entry.ascent = false;
      t = scan();
    }
    if (t == tknRpar) {
      if (openParentheses == 0) error("Unbalanced parentheses ", tokenPos);
      openParentheses -= 1;
      t = scan();
    }
    query.orderBy.push_back(std::move(entry));
    // Anything other than a comma ends ORDER BY and is pushed back, and parseQuery() reads nothing
    // further.
    if (t != tknComma) {
      unget();
      return;
    }
  }
}
