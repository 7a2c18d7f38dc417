#pragma once
// Registration of the record tables, in one fixed order.
//
// A new database file gets its tables (and their object ids) in registration
// order, so the order is decided here, once, and never by the order in which
// the program's units happen to be initialised. registerRecordTables() comes
// before any database is opened; the descriptors then live until the program
// ends. The server registers its own tables right after these
// (registerServerTables in server/operations/server_records.h): the exception
// log, then its settings. Nothing of the server is known here.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class dbTableDescriptor;

// The record tables in registration order. Stored files depend on it: this
// order must never change.
inline constexpr std::array<std::string_view, 16> kRecordTableOrder = {
    "Employee", "Product", "ProductCategory", "Branch", "BranchInfo", "PO",   "PItem",     "SO",
    "SItem",    "Shift",   "ShItem",          "Stock",  "EmpMsg",     "Mail", "MailSetup", "PrintPreviewSetup",
};

// Registers every record table on the first call (thread-safe) and returns
// the descriptors in registration order; later calls return the same list.
const std::vector<dbTableDescriptor*>& registerRecordTables();

// The registered descriptor of a record table by name (registering first
// when needed); null for a name not in kRecordTableOrder.
dbTableDescriptor* recordTable(std::string_view name);

template <class T>
dbTableDescriptor* recordTable() {
  return recordTable(T::dbTableName);
}

// The edit counter after one accepted update: a signed byte that wraps from
// 127 to -128.
inline int8_t nextVersion(int8_t version) {
  return static_cast<int8_t>(static_cast<uint8_t>(version) + 1u);
}
