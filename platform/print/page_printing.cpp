/*
 * Opens a Qt printer for either a PDF file or a named system printer and gives it the document's
 * paper and orientation with zero margins. The chosen pages are then painted through paintPage,
 * with the painter scaled from page pixels to device pixels. The file also lists the system's
 * printers with the index of the default one.
 */
#include "platform/print/page_printing.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinterInfo>
#include <algorithm>

#include "platform/print/page_painter.h"

namespace varnel::print {

bool printDocument(const PageDocument& document, const PrintTarget& target, int from, int to) {
  // On a 5-page document, from 0 to 99 prints pages 1..5, while from 6 leaves from > to and
  // returns false before any printer is made.
  from = std::max(from, 1);
  to = std::min(to, document.pageCount());
  if (from > to) return false;

  std::unique_ptr<QPrinter> printer;
  if (!target.pdfFile.empty()) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(target.pdfFile));
  } else {
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(target.printerName));
    if (info.isNull()) return false;
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  printer->setFullPage(true);
  QPageLayout::Orientation orientation = document.orientation() == Orientation::landscape
                                             ? QPageLayout::Landscape
                                             : QPageLayout::Portrait;
  printer->setPageLayout(QPageLayout(qtPageSize(document.paper()), orientation, QMarginsF(0, 0, 0, 0)));

  QPainter painter;
  if (!painter.begin(printer.get())) return false;
  // For a 1200 dpi printer the scale is 12.5, so one page pixel covers 12.5 device pixels.
  const double scale = printer->resolution() / pixelsPerInch;
  for (int page = from; page <= to; ++page) {
    // The first page needs no newPage, and only later pages start a new sheet; if that fails, the
    // painter is ended before returning false.
    if (page > from && !printer->newPage()) {
      painter.end();
      return false;
    }
    painter.save();
    painter.scale(scale, scale);
    // Page numbers here are 1-based, but document.page counts from 0.
    paintPage(painter, document.page(page - 1));
    painter.restore();
  }
  return painter.end();
}

SystemPrinters systemPrinters() {
  SystemPrinters result;
  const QString defaultName = QPrinterInfo::defaultPrinterName();
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    // The index is taken before push_back, so it is the position the name is about to take; with
    // no match it stays -1.
    if (name == defaultName) result.defaultIndex = static_cast<int>(result.names.size());
    result.names.push_back(name.toStdString());
  }
  return result;
}

}  // namespace varnel::print
