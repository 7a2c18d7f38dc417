// Feeds arbitrary bytes to the protocol's readers as a received payload: the
// first byte picks what to read (a record, a page of list rows, report rows:
// every reader either program runs), the rest is the payload. Every read must stay inside the bytes or raise
// ProtocolError, and a reader's texts must lie inside the payload.
//
// Run: fuzz_protocol_readers -max_total_time=60

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol/list_rows.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"
#include "protocol/record_layouts.h"
#include "protocol/report_rows.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <class Row>
void readRows(varnel::PayloadReader& in) {
  Row row;
  while (varnel::readRow(row, in)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  varnel::PayloadReader in(bytes, n);
  try {
    switch (data[0] % 15) {
      case 0: {
        // An insert or update of a product: the record, then its stock lines.
        Product p;
        varnel::readRecord(p, in);
        check(p.name >= bytes && p.name < bytes + n);
        int32_t lines = in.getCount(varnel::kBranchInfoWireSize);
        for (int32_t i = 0; i < lines; i++) {
          BranchInfo line;
          varnel::readRecord(line, in);
        }
        break;
      }
      case 1: {
        Employee e;
        varnel::readRecord(e, in);
        break;
      }
      case 2:
        in.getInt();
        readRows<varnel::ProductRow>(in);
        break;
      case 3:
        in.getInt();
        readRows<varnel::TransferRow>(in);
        break;
      case 4:
        readRows<varnel::ItemLineRow>(in);
        break;
      case 5:
        in.getInt();
        readRows<varnel::MessageRow>(in);
        readRows<varnel::OnlineRow>(in);
        break;
      case 6:
        readRows<varnel::StockRow>(in);
        break;
      case 7: {
        readRows<varnel::ProductMovementRow>(in);
        in.getInt();
        break;
      }
      case 9: {
        // The get reply of a product: status, the record, its named stock lines.
        in.getInt();
        Product p;
        varnel::readRecord(p, in);
        int32_t lines = in.getCount(varnel::kNamedStockLineWireSize);
        for (int32_t i = 0; i < lines; i++) {
          varnel::NamedStockLine line;
          varnel::readRecord(line, in);
          check(line.branchName >= bytes && line.branchName < bytes + n);
        }
        break;
      }
      case 10: {
        int32_t rows = in.getCount(varnel::kMasterRowWireSize);
        for (int32_t i = 0; i < rows; i++) {
          varnel::MasterRow row;
          varnel::readRow(row, in);
        }
        break;
      }
      case 11: {
        int32_t rows = in.getCount(varnel::kEmployeeRowWireSize);
        for (int32_t i = 0; i < rows; i++) {
          varnel::EmployeeRow row;
          varnel::readRow(row, in);
        }
        in.getText();
        break;
      }
      case 12:
        in.getInt();
        readRows<varnel::DocumentRow>(in);
        in.getInt();
        readRows<varnel::CorrectionRow>(in);
        break;
      case 13: {
        varnel::ItemLineRow row;
        while (varnel::readTransferLineRow(row, in)) {
        }
        break;
      }
      case 14:
        readRows<varnel::MovementSumRow>(in);
        readRows<varnel::IdleRow>(in);
        readRows<varnel::GoodsOutDetailRow>(in);
        readRows<varnel::AllStockRow>(in);
        break;
      case 8:
      default: {
        int32_t nb = in.getInt();
        std::vector<const char*> cells;
        // A peer's nb sizes nothing: each cell is read from the bytes.
        if (nb > 0 && nb < 1000) {
          while (varnel::readCrossTableRow(cells, nb, in)) {
          }
        }
        break;
      }
    }
  } catch (const varnel::ProtocolError&) {
  }
  check(in.position() <= n);
  return 0;
}
