/*
 * Builds the stored description of a dbDateTime: a hashed, indexed 4-byte integer at the stamp's
 * offset. It is followed by one method descriptor for each of the eight part getters, chained in
 * table order, so a query can call them on a stored date.
 */
#include <cstddef>
#include <memory>

#include "engine286/class.h"
#include "engine286/datetime.h"

dbFieldDescriptor* dbDateTime::describeComponents() {
  auto* stamp = new dbFieldDescriptor("stamp", offsetof(dbDateTime, stamp), 4, HASHED | INDEXED);
  stamp->asInt4();
  using Method = int (dbDateTime::*)() const;
  struct Part {
    const char* name;
    Method method;
  };
  static const Part methods[] = {
      {"year", &dbDateTime::year},           {"month", &dbDateTime::month},
      {"day", &dbDateTime::day},             {"dayOfYear", &dbDateTime::dayOfYear},
      {"dayOfWeek", &dbDateTime::dayOfWeek}, {"hour", &dbDateTime::hour},
      {"minute", &dbDateTime::minute},       {"second", &dbDateTime::second},
  };
  for (const Part& part : methods) {
    auto* method = new dbFieldDescriptor(part.name);
    // Both types are the int4 method kind, matching the int each getter returns.
    method->dbType = method->memType = dbFieldMethodInt4;
    method->trampoline = std::make_unique<dbMethodTrampoline<dbDateTime, int>>(method, part.method);
    stamp->chain(method);
  }
  return stamp;
}
