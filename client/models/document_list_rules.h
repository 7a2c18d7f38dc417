#pragma once
// The rules of the document lists that need no screen: the filter condition
// sent with a page request, the paging labels, the date range a list opens on,
//. The list forms gather the
// inputs and show the results; these functions decide.
//
// Filters are data, never query text: the number is read as a whole number and
// written back as the number read, and a typed text becomes one quoted literal
// of the query language. The condition begins with its connective (" and",
// or "and" with no blank before a branch clause): the server takes one leading
// "and" off and puts the rest in parentheses after its own date clause, so a
// filter can only narrow a list.
//
// Texts are Big5. No function here reads the locale.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine286/datetime.h"

namespace varnel {

// How a selected branch restricts the documents.
enum class BranchClause {
  branch,      // "and branch=X": goods in, goods out, corrections
  fromOrTo,    // "and (from=X or to=X)": transfers leaving or reaching X
};

struct DocumentFilter {
  int32_t branchOid = 0;               // 0: every branch ("所有")
  BranchClause branchClause = BranchClause::branch;
  std::string numberText;              // as typed; blank: no number filter
  std::string textField;               // "remark", "product.id"; "" when the list has no text filter
  std::string text;                    // as typed; blank: no text filter
  bool activeOnly = true;              // "未注銷" ticked: active documents, else only voided ones
};

// The condition of a page request. Throws ConvertError (the platform's
// conversion error) when the number text, trimmed, is not a whole number;
// nothing is built then.
std::string documentCondition(const DocumentFilter& filter);

// "總數: " and "顯示: " texts and the page buttons after a page of dataRows rows
// fetched from startOffset out of total.
struct PageLabels {
  std::string totalRecord;
  std::string displayRecord;
  bool nextEnabled = false;
  bool previousEnabled = false;
};
PageLabels pageLabels(int32_t total, int32_t startOffset, int32_t dataRows);

// Dates the lists open on, as local-time seconds.
struct DateRange {
  time_t from = 0;
  time_t to = 0;
};
// The same calendar day a year before now at 00:00:00 (28 February for a 29
// February) to today 23:59:59: goods in and corrections.
DateRange yearBackRange(time_t now);
// Today 00:00:00 to today 23:59:59: goods out.
DateRange todayRange(time_t now);
// Three days before now at 00:00:00 to today 23:59:59: transfers and messages.
DateRange threeDaysBackRange(time_t now);

// A picker's time as a document date: the 32-bit stamp of the wire, clamped
// to its range.
dbDateTime documentDate(time_t seconds);

// "yyyy/MM/dd HH:mm" of a document date (goods in and out lists), and the
// date alone (transfers, corrections). A stamp of -1 (no date) shows its time
// as "00:00".
std::string listDateTimeText(int32_t stamp);
std::string listDateText(int32_t stamp);

}  // namespace varnel
