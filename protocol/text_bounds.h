#pragma once
// The longest text each text field of a record may hold, in Big5 bytes
// without its NUL: the one table both programs read.
// - The server refuses a record with a longer text, on insert and on update,
//   naming the field (server/operations/text_bounds_check.h).
// - A file written before these bounds may hold a longer text; the server
//   cuts it at a character boundary when a reply sends it, and logs that it
//   did (server/operations/sent_texts.h), so every reply stays within what a
//   client takes.
// - The client sizes the caps of its replies from these figures
//   (client/requests/reply_limits.h): a reply whose every text is at its
//   bound fits.
// Stored records are never changed by a bound.
//
// A one-line text (a code, a name, a barcode, a number prefix, a document's
// remark) takes 256 bytes: 128 Chinese characters, several times what the
// widest list column shows. A text typed into a memo box (an employee's
// remark, a staff message) takes 32 KB. Both are far above what staff type;
// raising one raises every reply cap built on it.
//
// The number of records of a kind that a reply carries whole is bounded
// beside these, in count_bounds.h: the caps hold with both at their bounds.
//
// No Qt, no engine.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

#include "protocol/count_bounds.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"

namespace varnel::text_bounds {

inline constexpr size_t kOneLine = 256;
inline constexpr size_t kMemo = 32 * 1024;

// ---- one bound per field ----
inline constexpr size_t kEmployeeId = kOneLine;
inline constexpr size_t kEmployeeName = kOneLine;
inline constexpr size_t kEmployeePassword = kOneLine;  // as typed; the server stores its hash
inline constexpr size_t kEmployeeRemark = kMemo;
inline constexpr size_t kEmployeeEmail = kOneLine;
inline constexpr size_t kEmployeeTelephone = kOneLine;

inline constexpr size_t kProductBarcode = kOneLine;
inline constexpr size_t kProductId = kOneLine;
inline constexpr size_t kProductName = kOneLine;
inline constexpr size_t kProductDescription1 = kOneLine;
inline constexpr size_t kProductDescription2 = kOneLine;

inline constexpr size_t kCategoryId = kOneLine;
inline constexpr size_t kCategoryName = kOneLine;

inline constexpr size_t kBranchId = kOneLine;
inline constexpr size_t kBranchName = kOneLine;
inline constexpr size_t kBranchPrefix = kOneLine;  // po, so and shift alike

inline constexpr size_t kGoodsInRemark = kOneLine;  // the supplier's bill number
inline constexpr size_t kGoodsOutRemark = kOneLine;

inline constexpr size_t kMessageText = kMemo;

// Not a record's: the company name the login reply ends with (a setting of
// the server).
inline constexpr size_t kCompanyName = kOneLine;

// One text field of record R: where it is, its name as the log writes it,
// what staff call it (UTF-8, the label of its editor), and its bound.
template <class R>
struct TextField {
  const char* R::*member;
  const char* name;   // "Table.field"
  const char* label;  // UTF-8
  size_t bound;
};

inline constexpr TextField<Employee> kEmployeeTexts[] = {
    {&Employee::id, "Employee.id", "登入編號", kEmployeeId},
    {&Employee::name, "Employee.name", "員工名稱", kEmployeeName},
    {&Employee::password, "Employee.password", "登入密碼", kEmployeePassword},
    {&Employee::remark, "Employee.remark", "備註", kEmployeeRemark},
    {&Employee::email, "Employee.email", "電郵", kEmployeeEmail},
    {&Employee::telephone, "Employee.telephone", "聯絡電話", kEmployeeTelephone},
};

inline constexpr TextField<Product> kProductTexts[] = {
    {&Product::barcode, "Product.barcode", "條碼", kProductBarcode},
    {&Product::id, "Product.id", "貨品編號", kProductId},
    {&Product::name, "Product.name", "貨品名稱", kProductName},
    {&Product::description1, "Product.description1", "摘要一", kProductDescription1},
    {&Product::description2, "Product.description2", "摘要二", kProductDescription2},
};

inline constexpr TextField<ProductCategory> kCategoryTexts[] = {
    {&ProductCategory::id, "ProductCategory.id", "貨品類別編號", kCategoryId},
    {&ProductCategory::name, "ProductCategory.name", "貨品類別名稱", kCategoryName},
};

inline constexpr TextField<Branch> kBranchTexts[] = {
    {&Branch::id, "Branch.id", "倉庫編號", kBranchId},
    {&Branch::name, "Branch.name", "倉庫名稱", kBranchName},
    {&Branch::po, "Branch.po", "入貨字串", kBranchPrefix},
    {&Branch::so, "Branch.so", "出貨字串", kBranchPrefix},
    {&Branch::shift, "Branch.shift", "調貨字串", kBranchPrefix},
};

inline constexpr TextField<PO> kGoodsInTexts[] = {
    {&PO::remark, "PO.remark", "貨單號碼", kGoodsInRemark},
};

inline constexpr TextField<SO> kGoodsOutTexts[] = {
    {&SO::remark, "SO.remark", "備註", kGoodsOutRemark},
};

inline constexpr TextField<EmpMsg> kMessageTexts[] = {
    {&EmpMsg::message, "EmpMsg.message", "訊息", kMessageText},
};

// The text fields of a record type; none for the layouts without texts
// (BranchInfo, Shift, Stock, the item lines).
template <class R>
inline constexpr std::span<const TextField<R>> kTextFieldsOf{};
template <>
inline constexpr std::span<const TextField<Employee>> kTextFieldsOf<Employee>{kEmployeeTexts};
template <>
inline constexpr std::span<const TextField<Product>> kTextFieldsOf<Product>{kProductTexts};
template <>
inline constexpr std::span<const TextField<ProductCategory>> kTextFieldsOf<ProductCategory>{kCategoryTexts};
template <>
inline constexpr std::span<const TextField<Branch>> kTextFieldsOf<Branch>{kBranchTexts};
template <>
inline constexpr std::span<const TextField<PO>> kTextFieldsOf<PO>{kGoodsInTexts};
template <>
inline constexpr std::span<const TextField<SO>> kTextFieldsOf<SO>{kGoodsOutTexts};
template <>
inline constexpr std::span<const TextField<EmpMsg>> kTextFieldsOf<EmpMsg>{kMessageTexts};

// The entry of one field: fieldOf(&Product::name). A member that is not in
// the table does not compile where a constant is needed, and throws else.
template <class R>
constexpr const TextField<R>& fieldOf(const char* R::*member) {
  for (const TextField<R>& field : kTextFieldsOf<R>) {
    if (field.member == member) return field;
  }
  throw std::logic_error("a text field without a bound");
}

// Bytes every text of R takes on the wire at its bound, NULs included.
template <class R>
constexpr size_t textBytesAtBounds() {
  size_t bytes = 0;
  for (const TextField<R>& field : kTextFieldsOf<R>) bytes += field.bound + 1;
  return bytes;
}

// The length of the longest start of `text` that is at most `bound` bytes
// and ends between two characters: a Big5 lead byte (0x81 to 0xFE) begins a
// character of two bytes, so a cut never leaves half of one.
size_t fittingLength(std::string_view text, size_t bound);

}  // namespace varnel::text_bounds
