#pragma once
// The kind texts that open the payload of the get, insert, update, delete
// and list requests. Compared as exact, case-sensitive text; an unknown kind
// gets no reply (list: the empty text).
//
// Which request accepts which kind, and what follows it, is written next to
// each layout in record_layouts.h and list_rows.h.

#include <string_view>

namespace varnel::kinds {

// Record kinds: a record of that table (get, insert, update, delete, list).
inline constexpr std::string_view kBranch = "Branch";                    // shop or warehouse
inline constexpr std::string_view kEmployee = "Employee";                // staff account
inline constexpr std::string_view kProduct = "Product";                  // product with its stock lines
inline constexpr std::string_view kProductCategory = "ProductCategory";  // product category
inline constexpr std::string_view kEmpMsg = "EmpMsg";                    // staff message
inline constexpr std::string_view kPO = "PO";                            // goods-in document
inline constexpr std::string_view kSO = "SO";                            // goods-out document
inline constexpr std::string_view kShift = "Shift";                      // transfer between branches
inline constexpr std::string_view kStock = "Stock";                      // stock correction

// List only: the item lines of one document.
inline constexpr std::string_view kPItem = "PItem";    // lines of a goods-in document
inline constexpr std::string_view kSItem = "SItem";    // lines of a goods-out document
inline constexpr std::string_view kShItem = "ShItem";  // lines of a transfer

// Get only.
inline constexpr std::string_view kBarcodeStock = "BS";          // product by barcode, stock at a branch (0 = total)
inline constexpr std::string_view kBarcodeProduct = "BP";        // product by barcode, stock at a branch
inline constexpr std::string_view kProductShift = "ProductShift";  // product by oid, stock at the source branch
inline constexpr std::string_view kEmpMsgCheck = "EmpMsgCheck";  // count of an employee's unread messages

}  // namespace varnel::kinds
