#pragma once
// The four kinds of stock document: goods in (PO), goods out (SO), transfers
// between branches (Shift), each with its item lines, and stock corrections
// (Stock) of one product at one branch.
//
// transDate carries an ordered index on every document table. A voided
// document keeps its lines and has `cancel` set; `employee` then names who
// voided it.

#include <cstdint>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbFieldDescriptor;  // the engine's descriptor; server only
#include "records/branch.h"
#include "records/employee.h"
#include "records/product.h"

// An item line: written once with its document, never changed or removed.
struct PItem {
  int32_t quantity = 0;
  dbReference<Product> product;

  static constexpr const char* dbTableName = "PItem";
  static dbFieldDescriptor* describe();
};

struct SItem {
  int32_t quantity = 0;
  dbReference<Product> product;

  static constexpr const char* dbTableName = "SItem";
  static dbFieldDescriptor* describe();
};

struct ShItem {
  int32_t quantity = 0;
  dbReference<Product> product;

  static constexpr const char* dbTableName = "ShItem";
  static dbFieldDescriptor* describe();
};

struct PO {
  dbDateTime transDate;             // server time at insert; indexed
  int32_t id = 0;                   // number within the branch (Branch.poId)
  dbArray<dbReference<PItem>> pItems;  // lines in the order received; not on the wire
  dbReference<Employee> employee;
  dbReference<Branch> branch;       // receiving branch
  int32_t oid = 0;                  // own object id; not on the wire
  bool cancel = false;              // voided
  const char* remark = "";
  dbDateTime payDate;               // stored as 0 by the insert handler

  static constexpr const char* dbTableName = "PO";
  static dbFieldDescriptor* describe();
};

struct SO {
  dbDateTime transDate;
  int32_t id = 0;                   // number within the branch (Branch.soId)
  dbArray<dbReference<SItem>> items;
  dbReference<Employee> employee;
  dbReference<Branch> branch;       // issuing branch
  int32_t oid = 0;
  bool cancel = false;
  const char* remark = "";

  static constexpr const char* dbTableName = "SO";
  static dbFieldDescriptor* describe();
};

struct Shift {
  dbDateTime transDate;
  int32_t id = 0;                   // number within the source branch (Branch.shiftId)
  dbArray<dbReference<ShItem>> items;
  dbReference<Employee> employee;
  dbReference<Branch> from;         // source
  dbReference<Branch> to;           // destination
  int32_t oid = 0;
  bool cancel = false;

  static constexpr const char* dbTableName = "Shift";
  static dbFieldDescriptor* describe();
};

struct Stock {
  dbDateTime transDate;             // as sent by the client
  dbReference<Product> product;
  dbReference<Employee> employee;
  dbReference<Branch> branch;
  int32_t oid = 0;
  int32_t quantity = 0;             // signed change of the stock
  bool cancel = false;

  static constexpr const char* dbTableName = "Stock";
  static dbFieldDescriptor* describe();
};
