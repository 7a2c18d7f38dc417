/*
 * Walks each field the compiled filter loads and reports the first employee field the reader may
 * not see. The password is hidden from everyone; the PC binding and the rights words are hidden
 * unless the reader maintains employees.
 */
#include "server/operations/hidden_fields.h"

#include <string_view>

#include "engine286/class.h"
#include "engine286/cursor.h"
#include "engine286/query_fields.h"
#include "records/employee.h"

namespace varnel {

namespace {

bool isPassword(std::string_view field) { return field == "password"; }

// What the get request shows of a colleague only to those who maintain
// employees.
bool isBindingOrRight(std::string_view field) {
  return field == "hdsn" || field == "permission" || field == "insertPermission" || field == "updatePermission" ||
         field == "deletePermission";
}

}  // namespace

std::string hiddenEmployeeFieldRead(const dbQuery& compiled, bool readerMaintainsEmployees) {
  const dbTableDescriptor* employees = dbTableOf<Employee>();
  std::string found;
  dbForEachFieldRead(compiled, [&](const dbFieldDescriptor& field) {
    // Once a field is found, the rest are skipped. Fields owned by other tables never count.
    if (!found.empty() || field.ownerTable != employees) return;
    if (isPassword(field.fullName) || (!readerMaintainsEmployees && isBindingOrRight(field.fullName))) {
      found = std::string(Employee::dbTableName) + "." + field.fullName;
    }
  });
  return found;
}

}  // namespace varnel
