#pragma once
// The parts the caps on replies are built from. Each request family names the
// most its reply can hold next to its request (login_request.h,
// get_request.h, list_request.h, ...) and awaits the reply with it; a server
// that announces more is refused before a byte of it is read
// (client/session/client_session.h).
//
// The texts are the server's: it refuses a record whose text is longer than
// the bound table of protocol/text_bounds.h allows, and cuts a longer text
// that an older file still holds when it sends it. So every cap below is a
// sum over that table, and a reply whose every text is at its bound fits its
// cap. A reply of one record shares the cap of the largest record, so no
// record is refused for the way its texts are spread. Likewise the counts of
// the records a reply carries whole are the server's bounds
// (protocol/count_bounds.h).
//
// No Qt.

#include <algorithm>
#include <cstddef>

#include "protocol/list_rows.h"
#include "protocol/text_bounds.h"

namespace varnel::reply_limits {

// --- fields, with their NUL where they are texts
inline constexpr size_t kInt = 4;
inline constexpr size_t kByte = 1;
// A text of the bound table on the wire: its bytes and the NUL.
constexpr size_t text(size_t bound) { return bound + 1; }
// An int32 as decimal text, with or without separators ("-2,147,483,648"):
// object ids, stock figures and the quantity of one line.
inline constexpr size_t kNumberText = 15 + 1;
// A sum of quantities as the lists write it: the server writes at most
// "-100,000,000,000,000" with two decimals (beyond, "NAN").
inline constexpr size_t kAmountText = 31 + 1;
// A document's mark, "是" or "否": one Big5 character.
inline constexpr size_t kMarkText = 2 + 1;
// "所有" in place of a branch or an employee that is everybody.
inline constexpr size_t kEverybodyText = 4 + 1;
// A document's number: its branch's prefix and the decimal document id.
inline constexpr size_t kDocumentNumberText = text(text_bounds::kBranchPrefix + 11);
// The longest one-line text and the longest memo of any record.
inline constexpr size_t kLineText = text(text_bounds::kOneLine);
inline constexpr size_t kMemoText = text(text_bounds::kMemo);

// --- how many
// Rows of one list page: the server sends at most this many, whatever its
// rows-per-page setting ("每次列表傳送數量", 25 unless its administrator
// changed it).
inline constexpr size_t kPageRows = kMostPageRows;
// Branches, categories, employees and products of the largest chain: the
// server refuses a new one past these (protocol/count_bounds.h). A branch is
// a column in the cross tables and a stock line in a product's reply; the
// branch, category and employee lists are sent whole, and the list of
// colleagues logged in holds at most one row per session, far fewer than the
// employees; a product is a row in the reports by product.
inline constexpr size_t kMostBranches = count_bounds::kBranches;
inline constexpr size_t kMostCategories = count_bounds::kCategories;
inline constexpr size_t kMostEmployees = count_bounds::kEmployees;
inline constexpr size_t kMostProducts = count_bounds::kProducts;
// Item lines of one stored document: the server refuses a document of more
// than 10,000 lines unless its operator sets another limit, and a document
// stored before that rule may be longer; ten times the limit.
inline constexpr size_t kMostDocumentLines = 100000;
// Rows of one report by document line: the movements of one product at one
// branch over a period, or the goods-out documents behind one figure. A
// product that moves a few hundred times a day, for years.
inline constexpr size_t kMostReportLines = 500000;

// --- the record layouts (protocol/record_layouts.h) with every text at its
// bound: the texts, then the int32 fields and the byte of each.
template <class R>
inline constexpr size_t kTexts = text_bounds::textBytesAtBounds<R>();
inline constexpr size_t kEmployeeRecord = kTexts<Employee> + 6 * kInt + kByte;
inline constexpr size_t kProductRecord = kTexts<Product> + 4 * kInt + kByte;
inline constexpr size_t kCategoryRecord = kTexts<ProductCategory> + kInt + kByte;
inline constexpr size_t kBranchRecord = kTexts<Branch> + 4 * kInt + kByte;
inline constexpr size_t kGoodsInRecord = kTexts<PO> + 5 * kInt + kByte;
inline constexpr size_t kGoodsOutRecord = kTexts<SO> + 4 * kInt + kByte;
inline constexpr size_t kTransferRecord = 5 * kInt + kByte;
inline constexpr size_t kCorrectionRecord = 5 * kInt + kByte;
inline constexpr size_t kMessageRecord = kTexts<EmpMsg> + 3 * kInt + kByte;
// A product found by a look-up (ProductStock): t id, t name, i quantity, i oid.
inline constexpr size_t kProductStockRecord =
    text(text_bounds::kProductId) + text(text_bounds::kProductName) + 2 * kInt;

// The largest of them (today the Employee, with its remark a memo).
inline constexpr size_t kLargestRecord =
    std::max({kEmployeeRecord, kProductRecord, kCategoryRecord, kBranchRecord, kGoodsInRecord, kGoodsOutRecord,
              kTransferRecord, kCorrectionRecord, kMessageRecord, kProductStockRecord});

// What a reply of one record or of a status holds at the most: a status word,
// a date, and the largest record (or an insert's number or the server's
// refusal text, which may name a product). Get, insert, update, delete and
// the message poll are awaited with it.
inline constexpr size_t kRecordReply = 2 * kInt + kLargestRecord;

}  // namespace varnel::reply_limits
