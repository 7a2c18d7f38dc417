#pragma once
// The business rules the insert, update, delete and void requests apply before
// they change anything: uniqueness checks and generated codes of the master
// records, the checks that keep referenced records from being deleted, the
// numbering of documents from their branch's counters, the application of a
// stock correction, and the reversal of each kind of document when it is
// voided. Each returns true to allow; the handler decides the reply and
// whether to roll back.
//
// Every value from a request is bound as a query variable, never pasted into
// query text, so a quote in a name or barcode neither fools a uniqueness check
// nor changes what it selects. A check whose query does not compile refuses.
//
// Stock terms: the total is Product.quantity; line(B) is the first BranchInfo
// of the product's branchInfos whose branch is B. Quantities are signed; a
// sum that would leave the int32 range raises QuantityOutOfRange, which the
// handler answers as a refusal after rolling the request back.
//
// REQUIRES: the calling thread is attached and holds the exclusive database
// lock; every registered record table is bound.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"
#include "engine286/exception.h"

class tarvoBuffer;

namespace varnel::rules {

// ---- Generated codes. ----
inline constexpr const char* kFirstProductId = "1001";
inline constexpr const char* kFirstCategoryId = "101";
inline constexpr const char* kFirstBranchId = "101";

// A stored id read as a decimal number: digits only (at most 18), else none.
std::optional<int64_t> numericId(std::string_view id);

// The next code of the table: one more than the greatest numeric id (ids that
// are not decimal numbers are passed over), or `first` when there is none;
// never an id that is already stored. Kept in the pool, which is reset first.
const char* generateProductId(tarvoBuffer& pool);
const char* generateCategoryId(tarvoBuffer& pool);
const char* generateBranchId(tarvoBuffer& pool);

// ---- Insert, update and delete checks. `own` is the record's object id. ----
bool canInsert(const Employee& e);
bool canUpdate(const Employee& e, oid_t own);
bool canDeleteEmployee(oid_t employee);

// The checkNewAndGenerateId rules check a new record and, when it passes
// and its id is empty, fill the id with a generated code.
// Product: the category must exist; a non-empty barcode must be unused.
bool checkNewAndGenerateId(Product& p, tarvoBuffer& pool);
bool canUpdate(const Product& p, oid_t own);
// Allowed when no item line of any document names the product.
bool canDeleteProduct(oid_t product);
// Removes the product's stock lines, which go with it when it is deleted.
void removeStockLines(oid_t product);

bool checkNewAndGenerateId(ProductCategory& c, tarvoBuffer& pool);  // the name must be unused
bool canUpdate(const ProductCategory& c, oid_t own);
bool canDeleteCategory(oid_t category);

bool checkNewAndGenerateId(Branch& b, tarvoBuffer& pool);  // the name must be unused
bool canUpdate(const Branch& b, oid_t own);
bool canDeleteBranch(oid_t branch);

// ---- Numbering. The counter is stored at once and the branch's version advances,
// so an editor holding the branch from before the number is stale.
// `prefix` receives the numbering branch's prefix. ----
bool takeNumber(PO& doc, std::string* prefix = nullptr);
bool takeNumber(SO& doc, std::string* prefix = nullptr);
// The destination must exist, then the source, which numbers the transfer. A
// transfer from a branch to itself is refused.
bool takeNumber(Shift& doc, std::string* prefix = nullptr);

// ---- Stock. ----
// The stock changes of a document, one rule for storing (kApply) and voiding
// (kReverse): goods in add at their branch, goods out take from it, a
// transfer takes from its source and gives to its destination (totals stay),
// a correction adds its signed quantity. On the side that takes stock away,
// a line that would fall below 0 refuses and *shortOf names its product. A
// refusal part-way leaves earlier lines changed: the caller rolls back.
enum class StockDirection { kApply, kReverse };
bool moveStock(const PO& doc, const std::vector<PItem>& items, StockDirection direction,
               dbReference<Product>* shortOf = nullptr);
bool moveStock(const SO& doc, const std::vector<SItem>& items, StockDirection direction,
               dbReference<Product>* shortOf = nullptr);
bool moveStock(const Shift& doc, const std::vector<ShItem>& items, StockDirection direction,
               dbReference<Product>* shortOf = nullptr);
bool moveStock(const Stock& doc, StockDirection direction);

// Product and branch must exist; line(branch) must not fall below 0.
bool applyStock(const Stock& s);
// moveStock(kReverse) over the document's stored lines. Each refuses a voided
// document or one whose lines are gone.
bool reverseStock(const PO& doc);
bool reverseStock(const SO& doc);
bool reverseStock(const Shift& doc);
bool reverseStock(const Stock& doc);

// A stock figure or counter would leave the int32 range. A dbException of
// class 2, so a caller that does not answer it ends the request as before.
class QuantityOutOfRange : public dbException {
 public:
  using dbException::dbException;
};
inline constexpr const char* kQuantityOutOfRangeText = "數量超出範圍, 無法儲存.";

// The refusals of a master record that names a record no longer stored (a
// colleague deleted it since the client read its list).
inline constexpr const char* kNoCategoryText = "找不到貨品類別.";
inline constexpr const char* kNoBranchText = "找不到倉庫.";

// a + b, or QuantityOutOfRange when it leaves the int32 range.
int32_t addQuantity(int32_t a, int64_t b);

}  // namespace varnel::rules
