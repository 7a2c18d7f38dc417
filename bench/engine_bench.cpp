// Our engine against SQLite 3 on the same workload, in one run:
//   1. insert 200,000 product-like records in one transaction, then commit;
//   2. 200,000 point look-ups by barcode (hash index / SQLite index);
//   3. an ordered walk of every record by name (T-tree / SQLite index): cold,
//      the first walk after the database was closed and opened again, and
//      warm, the median of five walks after it; then prefix selections
//      "name like 'x%'" for every letter;
//   4. 10,000 transactions that each update one record and commit durably;
//   5. the same from 8 writer threads at once (8 SQLite connections), each
//      transaction durable before the writer goes on (our group commit).
// SQLite runs on a file database in WAL mode with synchronous=FULL, prepared
// statements and the same two indices; case_sensitive_like is on so that
// LIKE means what ours means and may use the index.
//
// Usage: varnel_engine_bench [records] [commits] [directory] [ours]
// With "ours" only our engine runs (for profiling).
// The files are made in a fresh directory below `directory` (default: the
// working directory, which should be on a real disk for the durable commits)
// and removed afterwards.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "engine286/class.h"
#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/oid_table_map.h"
#include "engine286/query.h"
#include "engine286/schema.h"
#include "bench/sqlite_side.h"

namespace {

using bench::die;
using bench::exec;
using bench::prepare;

struct BenchProduct {
  const char* barcode = nullptr;
  int32_t id = 0;
  const char* name = nullptr;
  int32_t quantity = 0;
  static constexpr const char* dbTableName = "BenchProduct";
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_KEY(BenchProduct, barcode, HASHED), DB_FIELD(BenchProduct, id),
                        DB_KEY(BenchProduct, name, INDEXED), DB_FIELD(BenchProduct, quantity)});
  }
};

struct Row {
  std::string barcode;
  std::string name;
  int32_t id;
  int32_t quantity;
};

std::vector<Row> makeRows(int n) {
  std::mt19937 random(20261212);
  std::vector<Row> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    Row& r = rows[size_t(i)];
    char barcode[32];
    // Unique by the record's number; the random digits keep them from being sequential.
    std::snprintf(barcode, sizeof barcode, "471%04u%07u", unsigned(random() % 10000u), unsigned(i));
    r.barcode = barcode;
    int length = 6 + int(random() % 14);
    for (int k = 0; k < length; k++) r.name.push_back(char('a' + random() % 26));
    r.id = i + 1;
    r.quantity = int32_t(random() % 1000);
  }
  return rows;
}

double seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


constexpr int kWarmWalks = 5;

struct Figures {
  double insert = 0, lookup = 0, coldWalk = 0, warmWalk = 0, prefix = 0, commits = 0, commits8 = 0;
  double bitmapPagesPerCommit = 0;  // ours only: bitmap pages copied per commit of step 4
  long long check = 0;  // sums over what was read, so that both engines did the work
};

// The cold walk, then the median of the warm ones; each adds to check once.
template <class Walk>
void timeWalks(Figures& f, Walk walk) {
  f.coldWalk = seconds([&] { f.check += walk(); });
  std::vector<double> warm;
  for (int i = 0; i < kWarmWalks; i++) warm.push_back(seconds([&] { walk(); }));
  std::sort(warm.begin(), warm.end());
  f.warmWalk = warm[warm.size() / 2];
}

constexpr int kWriters = 8;

// --- Our engine ---------------------------------------------------------------

Figures runOurs(const std::vector<Row>& rows, const std::vector<size_t>& order, int commits, const std::string& dir) {
  Figures f;
  dbTableDescriptor table("BenchProduct", nullptr, sizeof(BenchProduct), &BenchProduct::describe);
  dbDatabase db;
  std::string file = dir + "/bench.tvo";
  if (!db.open("bench", file.c_str())) die("open", file.c_str());
  if (!dbLoadSchema(db, true, true)) die("schema", "BenchProduct");
  std::vector<oid_t> oids(rows.size());

  f.insert = seconds([&] {
    BenchProduct p;
    for (size_t i = 0; i < rows.size(); i++) {
      p.barcode = rows[i].barcode.c_str();
      p.name = rows[i].name.c_str();
      p.id = rows[i].id;
      p.quantity = rows[i].quantity;
      oids[i] = insert(p).getOid();
    }
    db.commit();
  });

  f.lookup = seconds([&] {
    char barcode[32] = "";
    dbQuery query;
    query.appendText("barcode=").bindString(barcode);
    dbCursor<BenchProduct> cursor;
    for (size_t i : order) {
      std::strcpy(barcode, rows[i].barcode.c_str());
      if (cursor.selectWith(query) != 1) die("lookup", barcode);
      f.check += cursor->quantity;
    }
    db.commit();
  });

  // Closed and opened again, so that the first walk finds nothing of the
  // records in the process yet (the file's pages stay in the system's cache).
  dbOidTableMap::forget(db);
  db.close();
  dbUnbindTables(db);
  if (!db.open("bench", file.c_str())) die("open", file.c_str());
  if (!dbLoadSchema(db, true, true)) die("schema", "BenchProduct");
  timeWalks(f, [&] {
    long long sum = 0;
    dbCursor<BenchProduct> cursor;
    if (cursor.selectWhere("order by name") != int(rows.size())) die("walk", "count");
    do sum += static_cast<long long>(std::strlen(cursor->name));
    while (cursor.next() != nullptr);
    db.commit();
    return sum;
  });

  f.prefix = seconds([&] {
    dbCursor<BenchProduct> cursor;
    dbQuery query;
    char pattern[3] = "a%";
    query.appendText("name like ").bindString(pattern);
    for (char c = 'a'; c <= 'z'; c++) {
      pattern[0] = c;
      int n = cursor.selectWith(query);
      for (int k = 0; k < n; k++) {
        f.check += cursor->quantity;
        cursor.next();
      }
    }
    db.commit();
  });

  uint64_t copiedBefore = db.getBitmapPagesCopied();
  f.commits = seconds([&] {
    std::mt19937 random(1);
    for (int i = 0; i < commits; i++) {
      dbCursor<BenchProduct> cursor(dbCursorForUpdate);
      cursor.at(dbReference<BenchProduct>(oids[random() % oids.size()]));
      cursor->quantity += 1;
      cursor.update();
      db.commit();
    }
  });
  if (commits > 0) f.bitmapPagesPerCommit = double(db.getBitmapPagesCopied() - copiedBefore) / commits;

  f.commits8 = seconds([&] {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++) {
      writers.emplace_back([&, w] {
        db.attach();
        std::mt19937 random(100 + w);
        for (int i = w; i < commits; i += kWriters) {
          dbCursor<BenchProduct> cursor(dbCursorForUpdate);
          cursor.at(dbReference<BenchProduct>(oids[random() % oids.size()]));
          cursor->quantity += 1;
          cursor.update();
          if (!db.commitDurably()) die("commit", "group");
        }
        db.detach();
      });
    }
    for (std::thread& t : writers) t.join();
  });

  dbOidTableMap::forget(db);
  db.close();
  dbUnbindTables(db);
  return f;
}

// --- SQLite ---------------------------------------------------------------------



Figures runSqlite(const std::vector<Row>& rows, const std::vector<size_t>& order, int commits,
                  const std::string& dir) {
  Figures f;
  sqlite3* db = nullptr;
  std::string file = dir + "/bench.sqlite";
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open", file.c_str());
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=FULL");
  exec(db, "PRAGMA case_sensitive_like=ON");
  exec(db,
       "CREATE TABLE product(oid INTEGER PRIMARY KEY, barcode TEXT, id INTEGER, name TEXT, quantity INTEGER);"
       "CREATE INDEX product_barcode ON product(barcode);"
       "CREATE INDEX product_name ON product(name);");

  f.insert = seconds([&] {
    sqlite3_stmt* stmt = prepare(db, "INSERT INTO product(oid, barcode, id, name, quantity) VALUES(?,?,?,?,?)");
    exec(db, "BEGIN");
    for (size_t i = 0; i < rows.size(); i++) {
      sqlite3_bind_int64(stmt, 1, int64_t(i + 1));
      sqlite3_bind_text(stmt, 2, rows[i].barcode.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(stmt, 3, rows[i].id);
      sqlite3_bind_text(stmt, 4, rows[i].name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(stmt, 5, rows[i].quantity);
      if (sqlite3_step(stmt) != SQLITE_DONE) die("insert", sqlite3_errmsg(db));
      sqlite3_reset(stmt);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(stmt);
  });

  f.lookup = seconds([&] {
    sqlite3_stmt* stmt = prepare(db, "SELECT quantity FROM product WHERE barcode=?");
    exec(db, "BEGIN");
    for (size_t i : order) {
      sqlite3_bind_text(stmt, 1, rows[i].barcode.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_ROW) die("lookup", rows[i].barcode.c_str());
      f.check += sqlite3_column_int(stmt, 0);
      sqlite3_reset(stmt);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(stmt);
  });

  sqlite3_close(db);
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open", file.c_str());
  exec(db, "PRAGMA synchronous=FULL");
  exec(db, "PRAGMA case_sensitive_like=ON");
  timeWalks(f, [&] {
    long long sum = 0;
    sqlite3_stmt* stmt = prepare(db, "SELECT name FROM product ORDER BY name");
    exec(db, "BEGIN");
    while (sqlite3_step(stmt) == SQLITE_ROW) sum += sqlite3_column_bytes(stmt, 0);
    exec(db, "COMMIT");
    sqlite3_finalize(stmt);
    return sum;
  });

  f.prefix = seconds([&] {
    sqlite3_stmt* stmt = prepare(db, "SELECT quantity FROM product WHERE name LIKE ?");
    exec(db, "BEGIN");
    char pattern[3] = "a%";
    for (char c = 'a'; c <= 'z'; c++) {
      pattern[0] = c;
      sqlite3_bind_text(stmt, 1, pattern, -1, SQLITE_STATIC);
      while (sqlite3_step(stmt) == SQLITE_ROW) f.check += sqlite3_column_int(stmt, 0);
      sqlite3_reset(stmt);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(stmt);
  });

  f.commits8 = seconds([&] {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++) {
      writers.emplace_back([&, w] {
        sqlite3* own = nullptr;
        if (sqlite3_open(file.c_str(), &own) != SQLITE_OK) die("sqlite open", file.c_str());
        sqlite3_busy_timeout(own, 60000);
        exec(own, "PRAGMA synchronous=FULL");
        sqlite3_stmt* stmt = prepare(own, "UPDATE product SET quantity = quantity + 1 WHERE oid = ?");
        std::mt19937 random(100 + w);
        for (int i = w; i < commits; i += kWriters) {
          sqlite3_bind_int64(stmt, 1, int64_t(random() % rows.size()) + 1);
          int rc;
          while ((rc = sqlite3_step(stmt)) == SQLITE_BUSY) sqlite3_reset(stmt);
          if (rc != SQLITE_DONE) die("update", sqlite3_errmsg(own));
          sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(own);
      });
    }
    for (std::thread& t : writers) t.join();
  });

  f.commits = seconds([&] {
    sqlite3_stmt* stmt = prepare(db, "UPDATE product SET quantity = quantity + 1 WHERE oid = ?");
    std::mt19937 random(1);
    for (int i = 0; i < commits; i++) {
      sqlite3_bind_int64(stmt, 1, int64_t(random() % rows.size()) + 1);
      if (sqlite3_step(stmt) != SQLITE_DONE) die("update", sqlite3_errmsg(db));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  });

  sqlite3_close(db);
  return f;
}

void report(const char* what, double ours, double sqlite, const char* goal) {
  std::printf("%-44s %10.3f s %10.3f s %8.2f   %s\n", what, ours, sqlite, ours > 0 ? sqlite / ours : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
  int records = argc > 1 ? std::atoi(argv[1]) : 200000;
  int commits = argc > 2 ? std::atoi(argv[2]) : 10000;
  std::string base = argc > 3 ? argv[3] : ".";
  if (records < 1 || commits < 0) die("usage", "varnel_engine_bench [records] [commits] [directory]");
  std::string templ = base + "/engine_bench.XXXXXX";
  std::vector<char> path(templ.begin(), templ.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) die("mkdtemp", templ.c_str());
  std::string dir = path.data();

  std::vector<Row> rows = makeRows(records);
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));

  Figures ours = runOurs(rows, order, commits, dir);
  bool oursOnly = argc > 4 && std::strcmp(argv[4], "ours") == 0;
  Figures lite = oursOnly ? ours : runSqlite(rows, order, commits, dir);
  std::filesystem::remove_all(dir);

  std::printf("%d records, %d durable commits, SQLite %s\n\n", records, commits, sqlite3_libversion());
  std::printf("%-44s %12s %12s %8s   %s\n", "", "ours", "SQLite", "SQLite/ours", "goal");
  report("1. insert in one transaction + commit", ours.insert, lite.insert, ">= 2");
  report("2. point look-ups by barcode", ours.lookup, lite.lookup, ">= 5");
  report("3a. ordered walk by name, cold", ours.coldWalk, lite.coldWalk, ">= 1");
  report("3b. ordered walk by name, warm (median)", ours.warmWalk, lite.warmWalk, ">= 1.5");
  report("3c. prefix selections name like 'x%' (26)", ours.prefix, lite.prefix, "");
  report("4. one-record update transactions, durable", ours.commits, lite.commits, ">= 1");
  report("5. the same from 8 writers at once", ours.commits8, lite.commits8, ">= 1.3");
  std::printf("\nbitmap pages copied per commit of 4: %.2f\n", ours.bitmapPagesPerCommit);
  if (ours.check != lite.check) {
    std::printf("\nthe engines read different data: %lld against %lld\n", ours.check, lite.check);
    return 1;
  }
  return 0;
}
