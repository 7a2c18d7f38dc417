#pragma once
// Printing a page document through Qt print support: the printer in full-page
// mode (no margins of its own, the paper corner is the origin), the painter
// scaled by the printer's resolution / 96, so that each page pixel lands where
// the preview shows it. A PDF file is printed by the same path.

#include <QPrinter>
#include <string>
#include <vector>

#include "platform/print/page_document.h"

namespace varnel::print {

// Where a print goes: a printer of the system by name, or a PDF file.
struct PrintTarget {
  std::string printerName;  // used when pdfFile is empty (Qt's own name, UTF-8)
  std::string pdfFile;      // the file system's bytes
};

// Prints pages from..to (1-based, inclusive, held to the document) on the
// target, on the document's paper and orientation. False when the print could
// not start (no such printer, a PDF file that cannot be created) or nothing is
// in range.
bool printDocument(const PageDocument& document, const PrintTarget& target, int from, int to);

// The system's printers (UTF-8 names) and the index of the default one among
// them, -1 when there is none.
struct SystemPrinters {
  std::vector<std::string> names;
  int defaultIndex = -1;
};
SystemPrinters systemPrinters();

}  // namespace varnel::print
