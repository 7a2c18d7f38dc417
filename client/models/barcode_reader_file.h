#pragma once
// The hand-over file of the barcode reader's program, "data.txt": bytes, each
// reading the barcode, a comma (0x2C), the quantity as decimal digits and a
// carriage return (13). Line feeds (10) are ignored anywhere; a reading after
// the last carriage return is not taken. Bytes after a reading's first comma
// belong to the quantity (a second comma changes nothing).
// Qt-free.

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct ReaderReading {
  std::string barcode;
  std::string quantity;  // as read; converted by the importer, reading by reading
};

std::vector<ReaderReading> parseReaderFile(std::string_view bytes);

}  // namespace varnel
