// CSV, HTML and RTF: built as text, then written whole.
#include <cstdint>
#include <string_view>

#include "platform/big5_text.h"
#include "platform/export/replaced_file.h"
#include "platform/export/table_writers.h"

namespace varnel::exporting {
namespace {

std::string csvField(const std::string& utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A spreadsheet opening the file runs a cell beginning with one of these as a
// formula (a product named =HYPERLINK(...) would send data away); a leading
// apostrophe makes it show as the text it is. Number cells are written as
// they are, so "-3" as an amount stays a number.
std::string csvCellText(const ExportCell& cell) {
  std::string utf8 = big5ToUtf8(cell.text);
  if (!cell.number && !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos) {
    utf8.insert(utf8.begin(), '\'');
  }
  return utf8;
}

std::string htmlEscaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// RTF text: ASCII as it is (with \, { and } escaped), every other UTF-16 code
// unit as \uN? (N signed 16-bit, "?" for readers without Unicode). The empty
// group after each ends the "?" for readers that would skip a whole word.
std::string rtfEscaped(const std::string& big5Text) {
  std::string out;
  for (char16_t unit : big5ToUtf16(big5Text)) {
    if (unit == u'\\' || unit == u'{' || unit == u'}') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit == u'\t') {
      out += "\\tab ";
    } else if (unit >= 0x20 && unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit >= 0x80) {
      out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?{}";
    }
  }
  return out;
}

}  // namespace

std::string csvText(const ExportTable& table) {
  std::string out = "\xEF\xBB\xBF";
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ',';
      out += csvField(csvCellText(row[c]));
    }
    out += "\r\n";
  }
  return out;
}

std::string htmlText(const ExportTable& table) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n"
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n";
  for (const auto& row : table.rows) {
    out += "<tr>";
    for (size_t c = 0; c < row.size(); ++c) {
      const bool number = c < table.numberColumns.size() && table.numberColumns[c];
      out += number ? "<td align=\"right\">" : "<td>";
      out += htmlEscaped(big5ToUtf8(row[c].text));
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table>\n</body>\n</html>\n";
  return out;
}

std::string rtfText(const ExportTable& table) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset136 PMingLiU;}}\n\\f0\\fs20\n";
  std::string rowStart = "\\trowd\\trgaph60";
  int right = 0;
  for (int c = 0; c < table.columnCount(); ++c) {
    const int width = c < static_cast<int>(table.columnWidths.size()) && table.columnWidths[c] > 0
                          ? table.columnWidths[c]
                          : 64;
    right += width * 15;  // twips per pixel at 96 dpi
    rowStart += "\\cellx" + std::to_string(right);
  }
  for (const auto& row : table.rows) {
    out += rowStart + "\n";
    for (size_t c = 0; c < row.size(); ++c) {
      const bool number = c < table.numberColumns.size() && table.numberColumns[c];
      // The empty font group opens the cell for readers (unrtf) that start a
      // cell only at its first formatting or plain character.
      out += number ? "\\pard\\intbl\\qr{\\f0}" : "\\pard\\intbl{\\f0}";
      out += rtfEscaped(row[c].text);
      out += "\\cell\n";
    }
    out += "\\row\n";
  }
  out += "\\pard\n}\n";
  return out;
}

void writeCsv(const std::string& path, const ExportTable& table) { writeFileReplacing(path, csvText(table)); }
void writeHtml(const std::string& path, const ExportTable& table) { writeFileReplacing(path, htmlText(table)); }
void writeRtf(const std::string& path, const ExportTable& table) { writeFileReplacing(path, rtfText(table)); }

}  // namespace varnel::exporting
