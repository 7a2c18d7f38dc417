/*
 * Holds per-employee read marks in a mutex-guarded map from note() until store() has written them
 * into Employee.messageDate and a later commit has passed. note() keeps the latest stamp per
 * employee, and lastRead() returns the later of the stored and noted times. store(), under the
 * exclusive lock, writes each mark that is ahead of its record and drops marks whose employee is
 * gone or whose commit count has moved on.
 */
#include "server/operations/read_marks.h"

#include <algorithm>

#include "engine286/database.h"
#include "engine286/tarvo_cursor.h"
#include "records/employee.h"
#include "server/operations/record_lookup.h"

namespace varnel {

void ReadMarks::note(int32_t employee, dbDateTime when) {
  std::lock_guard<std::mutex> lock(guard);
  Mark& mark = marks[employee];
  if (when.getStamp() <= mark.when && mark.when != 0) return;
  // Replacing the whole mark resets stored, so the new time must reach the record again before
  // store() can forget it.
  mark = Mark{when.getStamp()};
}

dbDateTime ReadMarks::lastRead(int32_t employee, dbDateTime stored) const {
  std::lock_guard<std::mutex> lock(guard);
  auto found = marks.find(employee);
  if (found == marks.end() || found->second.when <= stored.getStamp()) return stored;
  return dbDateTime(time_t(found->second.when));
}

bool ReadMarks::empty() const {
  std::lock_guard<std::mutex> lock(guard);
  return marks.empty();
}

void ReadMarks::store(dbDatabase& db) {
  std::lock_guard<std::mutex> lock(guard);
  // The count is read before this pass stores anything. A mark is dropped only on a later pass
  // that sees a greater count.
  const uint64_t commits = db.getCommitCount();
  tarvoCursor<Employee> employees(dbCursorForUpdate);
  for (auto it = marks.begin(); it != marks.end();) {
    Mark& mark = it->second;
    Employee* e = findRecord(employees, it->first);
    if (e == nullptr) {
      it = marks.erase(it);
      continue;
    }
    if (e->messageDate.getStamp() < mark.when) {
      e->messageDate = dbDateTime(time_t(mark.when));
      employees.update();
      mark.stored = true;
      mark.storedAt = commits;
    } else if (!mark.stored) {
      mark.stored = true;  // a later reading, or a message sent, was stored meanwhile
      mark.storedAt = commits;
    } else if (commits > mark.storedAt) {
      it = marks.erase(it);  // held by the record since before a commit: durable
      continue;
    }
    ++it;
  }
}

}  // namespace varnel
