// Which compiled filters read an employee field hidden from their reader:
// the password hash from everyone, the PC binding and the rights words from
// those who do not maintain employees, by any path or spelling the compiler
// takes.

#include "server/operations/hidden_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "engine286/compiler.h"
#include "engine286/query.h"
#include "records/record_tables.h"

namespace varnel {
namespace {

// The hidden field the condition reads over the table, "" for none, "error"
// when it does not compile (a list then refuses it all the same).
std::string hiddenRead(const char* table, const char* condition, bool readerMaintainsEmployees) {
  registerRecordTables();
  dbQuery query(condition);
  ::testing::internal::CaptureStderr();
  bool compiled = dbCompiler(nullptr, recordTable(table)).compile(query);
  ::testing::internal::GetCapturedStderr();
  if (!compiled) return "error";
  return hiddenEmployeeFieldRead(query, readerMaintainsEmployees);
}

TEST(HiddenFields, AreFoundOnTheCompiledFilterWhateverThePath) {
  struct Case {
    const char* table;
    const char* condition;
    const char* withoutTheRight;
    const char* withTheRight;
  } cases[] = {
      // The password hash can't be probed through a filter, by any path or case.
      {"Employee", "password like 'pbkdf2%'", "Employee.password", "Employee.password"},
      {"Employee", "length(password) > 10", "Employee.password", "Employee.password"},
      {"PO", "employee.password > 'p'", "Employee.password", "Employee.password"},
      {"EmpMsg", "to.password = '' or from.name = 'x'", "Employee.password", "Employee.password"},
      {"Employee", "PassWord='x'", "error", "error"},
      {"Employee", "name='password'", "", ""},  // a literal is only text
      // The PC binding and the rights words: only for those who maintain employees.
      {"Employee", "id='MID' and hdsn <= 777001", "Employee.hdsn", ""},
      {"Employee", "current.permission = 1", "Employee.permission", ""},
      {"Employee", "first.insertPermission > 0", "Employee.insertPermission", ""},
      {"EmpMsg", "from.updatePermission + 1 > 1", "Employee.updatePermission", ""},
      {"SO", "employee.deletePermission in (1, 2)", "Employee.deletePermission", ""},
      {"Product", "employee.hdsn = 0", "Employee.hdsn", ""},
      {"Employee", "id <> '' order by hdsn", "Employee.hdsn", ""},
      // Everything else of an employee reads on.
      {"Employee", "id='MID' and name like 'M%' and branch.name = 'A'", "", ""},
      {"SO", "employee.id = 'MID' and remark = ''", "", ""},
      {"Employee", "messageDate.stamp > 0", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hiddenRead(c.table, c.condition, false), c.withoutTheRight) << c.table << ": " << c.condition;
    EXPECT_EQ(hiddenRead(c.table, c.condition, true), c.withTheRight) << c.table << ": " << c.condition;
  }
}

}  // namespace
}  // namespace varnel
