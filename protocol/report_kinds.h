#pragma once
// The kind texts of the report request (code 10). A report reply has no
// status word: its rows start at once and end with the kind's end marker.
// Row layouts are written in report_rows.h.

#include <string_view>

namespace varnel::report_kinds {

// One branch over a period.
inline constexpr std::string_view kBranchGoodsOut = "B_SO";          // goods-out per product
inline constexpr std::string_view kBranchGoodsIn = "B_PO";           // goods-in per product
inline constexpr std::string_view kBranchStock = "B_STOCK";          // stock on hand
inline constexpr std::string_view kBranchShortage = "B_LACK";        // stock at or below the minimum level
inline constexpr std::string_view kBranchNoMovement = "B_NOACTION";  // products without any movement since a date
inline constexpr std::string_view kBranchNoSales = "B_NOSALE";       // products without goods out since a date
inline constexpr std::string_view kProductMovement = "B_PRODUCT";    // every movement of one product

// Over all branches.
inline constexpr std::string_view kGoodsInCrossTable = "PO_Q";       // goods-in quantity per product and branch
inline constexpr std::string_view kGoodsOutCrossTable = "SO_Q";      // goods-out quantity per product and branch
inline constexpr std::string_view kGoodsOutDetail = "SO_PRODUCT";    // goods-out documents of one product at one branch
inline constexpr std::string_view kAllStock = "STOCK";               // total stock of every product; the reply travels compressed

}  // namespace varnel::report_kinds
