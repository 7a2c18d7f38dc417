#pragma once
// When each employee last listed their staff messages, as far as the
// database does not hold it yet.
//
// Listing messages marks them read (Employee.messageDate, which the unread
// count compares against). The list runs under the shared lock, beside
// reports and other lists, where nothing can be stored; so it notes the time
// here, the unread count reads it at once, and the next request that holds
// the exclusive lock stores it. A mark stays here until a commit has made it
// durable, so one that a rollback undid is stored again. A clean stop stores
// what is left (ServerOperations::storeReadMarks). A mark that never reached
// the disk (a crash, or a file that took no more writes) only lets messages
// already listed count as unread once more: the messages themselves are
// untouched.
//
// Thread-safe: one mutex.

#include <cstdint>
#include <map>
#include <mutex>

#include "engine286/datetime.h"

class dbDatabase;

namespace varnel {

class ReadMarks {
 public:
  ReadMarks() = default;
  ReadMarks(const ReadMarks&) = delete;
  ReadMarks& operator=(const ReadMarks&) = delete;

  // The employee listed their messages at `when`. Needs no lock.
  void note(int32_t employee, dbDateTime when);
  // The later of the stored time and one noted. Needs no lock.
  dbDateTime lastRead(int32_t employee, dbDateTime stored) const;
  // Stores each mark later than the employee's stored time; forgets marks
  // of employees that are gone and those a commit has made durable.
  // REQUIRES: the exclusive lock.
  void store(dbDatabase& db);
  bool empty() const;

 private:
  struct Mark {
    int32_t when = 0;         // dbDateTime stamp
    bool stored = false;      // the record held it when last looked at
    uint64_t storedAt = 0;    // the database's commit count then
  };
  mutable std::mutex guard;          // guards marks
  std::map<int32_t, Mark> marks;     // by employee object id
};

}  // namespace varnel
