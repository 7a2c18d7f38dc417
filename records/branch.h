#pragma once
// A shop or warehouse with its three document counters and number prefixes,
// and the stock line of one product at one branch.
//
// A document's number as users see it is the prefix followed by the decimal
// counter value (prefix "A", id 12: "A12").

#include <cstdint>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbFieldDescriptor;  // the engine's descriptor; server only

struct Branch {
  const char* id = "";     // branch code; generated when empty
  const char* name = "";   // unique among branches
  const char* po = "";     // prefix of goods-in numbers
  int32_t poId = 0;        // next goods-in number
  const char* so = "";     // prefix of goods-out numbers
  int32_t soId = 0;        // next goods-out number
  const char* shift = "";  // prefix of transfer numbers
  int32_t shiftId = 0;     // next transfer number (transfers count at their source)
  int32_t oid = 0;         // own object id
  int8_t version = 0;      // edit counter

  static constexpr const char* dbTableName = "Branch";
  static dbFieldDescriptor* describe();
};

// Belongs to exactly one product, through that product's branchInfos; nothing
// refers back from the line to the product.
struct BranchInfo {
  dbReference<Branch> branch;
  int32_t quantity = 0;  // stock at that branch
  int32_t bound = 0;     // minimum stock level (shortage report)

  static constexpr const char* dbTableName = "BranchInfo";
  static dbFieldDescriptor* describe();
};
