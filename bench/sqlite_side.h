#pragma once
// What every benchmark that runs SQLite beside us needs: run a statement,
// prepare one.

#include <sqlite3.h>

#include "bench/bench_failure.h"

namespace bench {

inline void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) die(sql, error ? error : "?");
}

inline sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sql, sqlite3_errmsg(db));
  return stmt;
}

}  // namespace bench
