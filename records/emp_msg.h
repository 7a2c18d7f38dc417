#pragma once
// A short message from one employee to another, or to everybody.

#include <cstdint>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbFieldDescriptor;  // the engine's descriptor; server only
#include "records/employee.h"

struct EmpMsg {
  dbDateTime transDate;           // server time when sent; indexed
  dbReference<Employee> from;     // sender
  dbReference<Employee> to;       // recipient; null = everybody
  const char* message = "";
  int8_t version = 0;
  int32_t oid = 0;                // own object id; not on the wire

  static constexpr const char* dbTableName = "EmpMsg";
  static dbFieldDescriptor* describe();
};
