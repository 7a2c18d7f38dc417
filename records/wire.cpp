/*
 * Carries the records between the protocol layouts and a live WWWconnection, one overload per
 * record type, all routed through three helpers. A write builds the whole record in a
 * PayloadWriter first and then appends it to the connection in one call. A read parses from a
 * PayloadReader over the unread payload and consumes exactly the bytes the reader went past.
 * readCount uses the same read path for the count that comes before a list of entries.
 */
#include "records/wire.h"

#include "channel/connection.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"

namespace {

// Serialises into a local buffer before touching the connection, so the connection is only
// appended to once, after the record is fully built.
template <class R>
void writeOver(const R& r, WWWconnection& c) {
  varnel::PayloadWriter out;
  varnel::writeRecord(r, out);
  c.append(out.data(), out.size());
}

// Reads at the connection's read position and moves it only on success.
template <class F>
auto readOver(WWWconnection& c, F read) {
  varnel::PayloadReader in(c.unreadPayload());
  // If read throws, consumeReceived below is never reached, so the bytes stay unread for the
  // caller.
  auto result = read(in);
  // position() counts the bytes this read used; for example, a record laid out as 12 bytes moves
  // the read position on by 12.
  c.consumeReceived(in.position());
  return result;
}

// The lambda returns a dummy 0 so that readOver's deduced result type is not void.
template <class R>
void readOverRecord(R& r, WWWconnection& c) {
  readOver(c, [&r](varnel::PayloadReader& in) {
    varnel::readRecord(r, in);
    return 0;
  });
}

}  // namespace

void writeRecord(const Employee& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const Product& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const ProductCategory& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const Branch& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const BranchInfo& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const PO& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const SO& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const Shift& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const Stock& r, WWWconnection& c) { writeOver(r, c); }
void writeRecord(const EmpMsg& r, WWWconnection& c) { writeOver(r, c); }

void readRecord(Employee& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(Product& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(ProductCategory& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(Branch& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(BranchInfo& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(PO& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(SO& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(Shift& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(Stock& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(EmpMsg& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(PItem& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(SItem& r, WWWconnection& c) { readOverRecord(r, c); }
void readRecord(ShItem& r, WWWconnection& c) { readOverRecord(r, c); }

// minEntrySize goes unchanged to getCount, which judges the count against the bytes that remain.
int32_t readCount(WWWconnection& c, size_t minEntrySize) {
  return readOver(c, [minEntrySize](varnel::PayloadReader& in) { return in.getCount(minEntrySize); });
}
