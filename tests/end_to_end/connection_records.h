#pragma once
// Records in their protocol layout on a test client's connection, for tests
// that write a request or read a reply field by field with the connection's
// own put and get: putRecord appends a record to the request being written,
// getRecord reads one at the reply's read position and moves past it. The
// layouts are protocol/record_layouts.h's, the writers and readers both
// programs run; nothing here knows a field.

#include "channel/connection.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_layouts.h"

namespace varnel::test {

template <class R>
void putRecord(WWWconnection& c, const R& record) {
  PayloadWriter out;
  writeRecord(record, out);
  c.append(out.data(), out.size());
}

// A reply that ends before the layout does raises ProtocolError and leaves
// the read position where it was.
template <class R>
void getRecord(WWWconnection& c, R& record) {
  PayloadReader in(c.unreadPayload());
  readRecord(record, in);
  c.consumeReceived(in.position());
}

}  // namespace varnel::test
