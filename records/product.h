#pragma once
// Products and their categories.

#include <cstdint>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbFieldDescriptor;  // the engine's descriptor; server only
#include "records/branch.h"

struct Employee;

struct ProductCategory {
  const char* name = "";  // unique among categories
  const char* id = "";    // category code; generated when empty
  int32_t oid = 0;        // own object id
  int8_t version = 0;     // edit counter

  static constexpr const char* dbTableName = "ProductCategory";
  static dbFieldDescriptor* describe();
};

struct Product {
  const char* barcode = "";  // hashed; unique when not empty, may be empty
  dbReference<ProductCategory> category;  // must name an existing category
  const char* id = "";       // product code; generated when empty
  const char* name = "";
  const char* description1 = "";
  const char* description2 = "";
  int32_t quantity = 0;      // total stock over all branches
  dbReference<Employee> employee;  // who last saved it, as the client said
  dbDateTime lastUpdate;     // server time at insert; carried as sent on update
  dbArray<dbReference<BranchInfo>> branchInfos;  // stock lines; not on the wire
  int8_t version = 0;        // edit counter
  int32_t oid = 0;           // own object id; not on the wire

  static constexpr const char* dbTableName = "Product";
  static dbFieldDescriptor* describe();
};
