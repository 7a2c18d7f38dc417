#include "records/record_tables.h"

#include <memory>

#include "engine286/class.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"
#include "records/unused_tables.h"

namespace {

template <class T>
std::unique_ptr<dbTableDescriptor> describeTable() {
  return std::make_unique<dbTableDescriptor>(T::dbTableName, nullptr, sizeof(T), &T::describe);
}

// Owns the descriptors from the first registration to the end of the program.
struct Registry {
  std::vector<std::unique_ptr<dbTableDescriptor>> owned;  // in registration order
  std::vector<dbTableDescriptor*> ordered;                // the same, borrowed

  Registry() {
    // One statement per table, in exactly the order of kRecordTableOrder.
    owned.push_back(describeTable<Employee>());
    owned.push_back(describeTable<Product>());
    owned.push_back(describeTable<ProductCategory>());
    owned.push_back(describeTable<Branch>());
    owned.push_back(describeTable<BranchInfo>());
    owned.push_back(describeTable<PO>());
    owned.push_back(describeTable<PItem>());
    owned.push_back(describeTable<SO>());
    owned.push_back(describeTable<SItem>());
    owned.push_back(describeTable<Shift>());
    owned.push_back(describeTable<ShItem>());
    owned.push_back(describeTable<Stock>());
    owned.push_back(describeTable<EmpMsg>());
    owned.push_back(describeTable<Mail>());
    owned.push_back(describeTable<MailSetup>());
    owned.push_back(describeTable<PrintPreviewSetup>());
    for (const auto& table : owned) ordered.push_back(table.get());
  }
  ~Registry() {
    // Deregister in the reverse order, newest first, which is how the
    // registration list is linked.
    while (!owned.empty()) owned.pop_back();
  }
};

}  // namespace

const std::vector<dbTableDescriptor*>& registerRecordTables() {
  static Registry registry;
  return registry.ordered;
}

dbTableDescriptor* recordTable(std::string_view name) {
  for (dbTableDescriptor* table : registerRecordTables()) {
    if (name == table->name) return table;
  }
  return nullptr;
}
