#pragma once
// The parts the caps on replies are built from. Each request family names the
// most its reply can hold next to its request (login_request.h,
// get_request.h, list_request.h, ...) and awaits the reply with it; a server
// that announces more is refused before a byte of it is read
// (client/session/client_session.h).
//
// The server keeps the texts it is sent as they are: only a staff message has
// a length rule (the server refuses one beyond 32 KB). So the text bounds below
// are ours, chosen far above what staff type, and they size the whole reply,
// not each text: a reply with one odd long text still passes while the whole
// stays within its cap. Every reply of one record shares the cap of the
// largest record, so no record is refused for the way its texts are spread.
//
// No Qt.

#include <cstddef>

namespace varnel::reply_limits {

// --- fields, with their NUL where they are texts
inline constexpr size_t kInt = 4;
inline constexpr size_t kByte = 1;
// An int32 as decimal text, with or without separators ("-2,147,483,648"):
// object ids, stock figures and the quantity of one line.
inline constexpr size_t kNumberText = 15 + 1;
// A text of one line of a form (a code, a name, a barcode, a description, a
// prefix, a mark, a sum of quantities as text): 256 bytes are 128 Chinese
// characters, several times what the widest list column shows (400 pixels).
inline constexpr size_t kLineText = 256 + 1;
// A text of several lines (a staff message, an employee's remark): the
// server refuses a message beyond 32 KB, and a remark is typed into the same
// kind of box.
inline constexpr size_t kMemoText = 32 * 1024 + 1;

// --- how many
// Rows of one list page: the server sends listPageSize rows, 25 unless its
// administrator changed "每次列表傳送數量"; four times that leaves room for a
// larger setting (and rows of a real length fit many times over).
inline constexpr size_t kPageRows = 100;
// Branches of the largest chain: one column each in the cross tables, and one
// stock line each in a product's reply. Far beyond a chain of shops.
inline constexpr size_t kMostBranches = 1000;
// Categories and employees of the largest chain (the employee list is sent
// whole, and so is the list of colleagues logged in).
inline constexpr size_t kMostCategories = 10000;
inline constexpr size_t kMostEmployees = 10000;
// Item lines of one stored document: the server refuses a document of more
// than 10,000 lines unless its operator sets another limit, and a document
// stored before that rule may be longer; ten times the limit.
inline constexpr size_t kMostDocumentLines = 100000;
// Products of the largest chain: one row each in the reports by product. Ten
// times the range of a hypermarket.
inline constexpr size_t kMostProducts = 500000;
// Rows of one report by document line: the movements of one product at one
// branch over a period, or the goods-out documents behind one figure. A
// product that moves a few hundred times a day, for years.
inline constexpr size_t kMostReportLines = 500000;

// --- the largest record layout (protocol/record_layouts.h): the Employee,
// with five one-line texts, a memo (the remark), six int32 and its version.
// A staff message (a memo and three int32) and every other layout are less.
inline constexpr size_t kLargestRecord = 5 * kLineText + kMemoText + 6 * kInt + kByte;

// What a reply of one record or of a status holds at the most: a status word,
// a date, and the largest record (or an insert's number or the server's
// refusal text, which may name a product). Get, insert, update, delete and
// the message poll are awaited with it.
inline constexpr size_t kRecordReply = 2 * kInt + kLargestRecord;

}  // namespace varnel::reply_limits
