#pragma once
// The four file formats an exported table is written in. Each writes the whole
// file through ReplacedFile, so a failure leaves the old file (or none) and
// throws WriteError. Texts are Big5 in the table and UTF-8 in the files.
// - Workbook (.xlsx, libxlsxwriter): one sheet; cells with a number as
//   numbers in "#,##0.00"; every cell of a number column bold; the rest as
//   strings, empty cells left out.
// - CSV: UTF-8 with a byte-order mark, CRLF line ends, RFC 4180 quoting, each
//   cell's text as it stands, except that a text cell (one without a number)
//   beginning with "=", "+", "-", "@", a tab or a carriage return gets a
//   leading "'", so that a spreadsheet shows it instead of running it.
// - HTML: one table, UTF-8 declared, every cell escaped.
// - RTF (the ".doc" export): one table, non-ASCII characters as \u escapes.

#include <string>

#include "platform/export/export_table.h"

namespace varnel::exporting {

void writeXlsx(const std::string& path, const ExportTable& table);
void writeCsv(const std::string& path, const ExportTable& table);
void writeHtml(const std::string& path, const ExportTable& table);
void writeRtf(const std::string& path, const ExportTable& table);

// The contents the last three write, for the writers' own use and tests.
std::string csvText(const ExportTable& table);
std::string htmlText(const ExportTable& table);
std::string rtfText(const ExportTable& table);

}  // namespace varnel::exporting
