#pragma once
// A staff account: login id and password, display name, rights words, the
// employee's own branch and the one PC the employee may log in from.
//
// Text fields point at storage someone else keeps alive: a cursor's fetched
// record, the receive buffer of a connection, a string pool. The record never
// owns them.

#include <cstdint>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbFieldDescriptor;  // the engine's descriptor; server only

struct Branch;

struct Employee {
  const char* id = "";        // login id; unique among employees (kept so by the handlers)
  const char* name = "";      // display name
  const char* password = "";  // the stored password text; compared at login
  int32_t permission = 0;     // rights word; bit 0 = may log in, the others applied by the client
  int32_t oid = 0;            // own object id, filled right after the record is stored
  int8_t version = 0;         // edit counter of the optimistic update check
  const char* remark = "";
  int32_t insertPermission = 0;  // rights word for adding records
  int32_t updatePermission = 0;  // rights word for changing records
  int32_t deletePermission = 0;  // rights word for deleting and voiding
  const char* email = "";
  const char* telephone = "";
  dbReference<Branch> branch;  // the employee's branch; null = all branches
  dbDateTime messageDate;      // when the staff messages were last read; not on the wire
  int32_t hdsn = 0;            // volume serial of the one PC allowed; 0 = any PC

  static constexpr const char* dbTableName = "Employee";
  static dbFieldDescriptor* describe();
};
