#include "server/operations/rights.h"

#include "engine286/tarvo_cursor.h"
#include "records/employee.h"

namespace varnel {

EmployeeRights readRights(int32_t employeeOid) {
  EmployeeRights rights;
  if (employeeOid == 0) return rights;
  // Reading needs no more than the shared lock (a report's gate holds only
  // that); under the exclusive lock it changes nothing.
  tarvoCursor<Employee> employees;
  Employee* e = employees.at(dbReference<Employee>(oid_t(employeeOid)));
  if (e == nullptr) return rights;
  rights.exists = true;
  rights.permission = e->permission;
  rights.insertPermission = e->insertPermission;
  rights.updatePermission = e->updatePermission;
  rights.deletePermission = e->deletePermission;
  return rights;
}

}  // namespace varnel
