// A select's evaluation budget: a condition built to cost minutes stops in
// about the budget, counted over the whole select (every record and every
// EXISTS round), and leaves the cursor empty and the database usable.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine286/cursor.h"
#include "engine286/evaluation_budget.h"
#include "query_fixture.h"

namespace varnel::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class EvaluationBudget : public QueryFixture {
 protected:
  void addNamed(int32_t id, const std::string& name) {
    QItem item;
    item.id = id;
    item.name = name.c_str();
    dbInsertWithCursors(items(), &item);
  }
  // Runs the select; returns the milliseconds it took and whether the budget
  // stopped it.
  std::pair<long long, bool> timeSelect(const char* condition) {
    dbCursor<QItem> cursor;
    auto start = Clock::now();
    bool stopped = false;
    try {
      cursor.selectWhere(condition);
    } catch (const dbEvaluationBudgetExceeded& e) {
      stopped = true;
      EXPECT_EQ(e.getErrCode(), dbDatabase::EvaluationBudgetExceeded);
      EXPECT_GE(e.getArg(), 0);
      EXPECT_FALSE(cursor.hasCurrent());
      EXPECT_EQ(cursor.selectedCount(), 0);
    }
    auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    return {spent, stopped};
  }
};

TEST_F(EvaluationBudget, TheQuadraticLikeOverALongTextStopsInAboutTheBudget) {
  struct Case {
    const char* what;
    int records;
    size_t length;
    const char* condition;
  };
  // Unbounded, each of these runs for many seconds.
  const Case cases[] = {
      {"one 64 KiB text", 1, 64 * 1024, "name + name like '%' + name + 'b'"},
      {"many records, each well inside the budget", 400, 4 * 1024, "name + name like '%' + name + 'b'"},
      {"inside EXISTS rounds", 1, 8 * 1024, "exists i: (name[i] > 0 and name + name like '%' + name + 'b')"},
      {"a substring search", 300, 32 * 1024, "(name + 'b') in (name + name + name)"},
  };
  db->setEvaluationBudget(milliseconds(200));
  int32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table per case.
    dbCursor<QItem> all(dbCursorForUpdate);
    if (all.selectAll() > 0) all.removeSelection();
    for (int i = 0; i < c.records; i++) addNamed(id++, std::string(c.length, 'n'));
    auto [spent, stopped] = timeSelect(c.condition);
    EXPECT_TRUE(stopped);
    EXPECT_LT(spent, 3000) << "a bystander would wait this long";
  }
}

TEST_F(EvaluationBudget, NormalFiltersAndAnUnlimitedBudgetAreUnaffected) {
  for (int32_t i = 0; i < 2000; i++) addNamed(i, "product " + std::to_string(i));
  EXPECT_EQ(db->getEvaluationBudget(), dbDatabase::defaultEvaluationBudget);
  dbCursor<QItem> cursor;
  EXPECT_EQ(cursor.selectWhere("name like '%5%' order by name"), 542);

  // With no limit an expensive condition runs to its answer.
  addNamed(5000, std::string(2048, 'n'));
  db->setEvaluationBudget(milliseconds(0));
  EXPECT_EQ(cursor.selectWhere("name + name like '%' + name + 'b'"), 0);
  EXPECT_EQ(cursor.selectWhere("length(name) > 1000"), 1);

  // After a stopped select the same cursor and transaction go on.
  db->setEvaluationBudget(milliseconds(1));
  addNamed(5001, std::string(64 * 1024, 'n'));
  EXPECT_THROW(cursor.selectWhere("name + name like '%' + name + 'b'"), dbEvaluationBudgetExceeded);
  db->setEvaluationBudget(milliseconds(1000));
  EXPECT_EQ(cursor.selectWhere("length(name) > 1000"), 2);
}

}  // namespace
}  // namespace varnel::test
