#pragma once
// The query compiler: turns a dbQuery's pieces into a typed expression tree
// over one table, with its ORDER BY, START FROM and FOLLOW BY parts.
//
// One compiler object compiles one query, on the calling thread. Every error
// is reported once, as "<message> in position <n>" on the standard error
// stream through the database's error handler (no exception leaves compile),
// and nothing of a failed compilation stays in the query. Tokens, numbers
// and keywords are read the same way whatever the process's locale.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine286/expression.h"
#include "engine286/query.h"

class dbDatabase;
class dbTableDescriptor;
class dbFieldDescriptor;

class dbCompiler {
 public:
  // Parenthesised terms nest at most this deep, and trees are at most this
  // high, so that neither the compiler nor the interpreter can run out of
  // stack on a hostile condition.
  static constexpr int maxNesting = 200;
  static constexpr int maxTreeDepth = 1000;
  // Nodes one compilation may build; "x in (...)" copies x for each member,
  // so the text's length alone does not bound a tree's size.
  static constexpr int maxNodes = 100000;
  static constexpr size_t maxLiteralLength = 4096;  // characters of a string literal
  static constexpr size_t maxNameLength = 4096;
  static constexpr int maxExistsNesting = 3;

  // db: where errors are reported (none: straight to the standard error
  // stream); table: what the condition is compiled against.
  dbCompiler(dbDatabase* db, dbTableDescriptor* table) : db(db), table(table) {}
  dbCompiler(const dbCompiler&) = delete;
  dbCompiler& operator=(const dbCompiler&) = delete;

  // Discards the query's compiled part and compiles it; false after an error.
  bool compile(dbQuery& query);

  enum Token : int;  // the token codes (compiler.cpp)

 private:
  using NodePtr = std::unique_ptr<dbExprNode>;
  struct ExistsVariable {
    std::string name;
    bool used;
  };
  struct Abort {};  // abandons a compilation after its error was reported

  // Tokens.
  Token scan();
  void unget() { pushedBack = true; }
  Token scanKeywordAsField(Token token);

  // Grammar, loosest first.
  void parseQuery(dbQuery& query);
  NodePtr disjunction();
  NodePtr conjunction();
  NodePtr comparison();
  NodePtr sum();
  NodePtr product();
  NodePtr power();
  NodePtr term();
  NodePtr qualifiers(NodePtr expr);
  NodePtr existsClause(int pos);
  NodePtr function(Token token, int pos);
  NodePtr variable(const dbQueryElement& element);
  void parseStartFrom(dbQuery& query);
  void parseFollowBy(dbQuery& query);
  void parseOrderBy(dbQuery& query);

  // Typing.
  NodePtr relation(Token op, NodePtr left, NodePtr right, int pos);
  NodePtr between(NodePtr value, NodePtr low, NodePtr high, int pos);
  NodePtr like(NodePtr text, NodePtr pattern, NodePtr escape, int pos);
  NodePtr in(NodePtr value, NodePtr set, int pos);
  NodePtr arithmetic(Token op, NodePtr left, NodePtr right, int pos);
  NodePtr loadField(dbFieldDescriptor* fd, NodePtr base, int pos);
  NodePtr make(dbvmCode cop, dbExprType type, NodePtr a = nullptr, NodePtr b = nullptr, NodePtr c = nullptr);
  void toReal(NodePtr& node);
  static bool equatable(dbExprType a, dbExprType b);
  NodePtr clone(const dbExprNode& node);
  void countNode();
  dbTableDescriptor* targetOf(dbFieldDescriptor* fd) const;
  dbTableDescriptor* tableNamed(const std::string& name) const;

  // Errors: position -1 means "where the scanner stands".
  [[noreturn]] void error(const std::string& message, int pos = -1);

  dbDatabase* db;            // borrowed; may be none
  dbTableDescriptor* table;  // borrowed; the table compiled for

  const std::vector<dbQueryElement>* elements = nullptr;  // the query's pieces
  size_t element = 0;          // the piece the scanner is in
  size_t textElement = SIZE_MAX;  // the text piece offset and lineStart belong to
  size_t offset = 0;           // in that piece's text
  size_t lineStart = 0;        // where the current line of that text begins
  int tokenPos = 0;            // start of the latest token, within its line
  int wherePos = 0;            // position of a leading "where"; errors never go below it
  bool pushedBack = false;     // the latest token is to be read again
  Token token{};               // the latest token
  std::string identifier;      // text of the latest identifier or keyword
  int64_t intValue = 0;        // the latest integer literal
  double realValue = 0;        // the latest real literal
  std::string stringValue;     // the latest string literal, quotes undone
  const dbQueryElement* variableElement = nullptr;  // the latest variable piece
  std::vector<ExistsVariable> existsVariables;  // in scope, outermost first
  int nesting = 0;             // terms being parsed inside one another
  int nodes = 0;               // nodes built by this compilation
};
