/*
 * Splits the reader's file into readings in one pass: current collects the bytes, and
 * fillingQuantity chooses whether each byte goes to the barcode or to the quantity.
 */
#include "client/models/barcode_reader_file.h"

namespace varnel {

std::vector<ReaderReading> parseReaderFile(std::string_view bytes) {
  std::vector<ReaderReading> readings;
  ReaderReading current;
  bool fillingQuantity = false;
  for (char byte : bytes) {
    if (byte == ',') {
      fillingQuantity = true;
    } else if (byte == '\r') {
      // A carriage return pushes even an empty reading, so "\r\r" gives two readings with an empty
      // barcode and quantity.
      readings.push_back(std::move(current));
      current = ReaderReading{};
      fillingQuantity = false;
    } else if (byte != '\n') {
      (fillingQuantity ? current.quantity : current.barcode).push_back(byte);
    }
  }
  return readings;
}

}  // namespace varnel
