// The client's path, with nothing but protocol/ and channel/ linked: a request
// encoded into bytes and sent on a WWWconnection, a reply received and decoded
// from the bytes the connection holds. The "server" end here is a bare
// connection writing the reply a real server would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/connection.h"
#include "channel/little_endian.h"
#include "loopback.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel;

// Both ends are WWWconnection objects over one loopback pair. The fixture owns the sockets through
// pair_, and each connection only holds a raw pointer to its socket in sock.
class OverChannel : public ::testing::Test {
 protected:
  // The client end is given kMaxReplyLength, while the server end is default-constructed. Members
  // are built in declaration order, so pair_ exists before the body hands out its sockets.
  OverChannel() : client_(WWWconnection::kMaxReplyLength) {
    client_.sock = pair_.client.get();
    server_.sock = pair_.server.get();
    // Ten-second read limits make a test that misses a message fail instead of hanging.
    client_.readLimitSeconds = 10;
    server_.readLimitSeconds = 10;
  }

  // The server end reads the code and the payload of one request.
  int32_t serverReceivesRequest() {
    // The request code travels as four little-endian bytes ahead of the payload. It is read raw
    // from the socket before receive() takes the payload that follows.
    char code[4];
    EXPECT_TRUE(pair_.server->read_exact(code, 4, 10));
    EXPECT_TRUE(server_.receive());
    return loadInt32LE(code);
  }

  // The server end sends a payload as its reply.
  void serverReplies(const PayloadWriter& reply) {
    // reset() comes before append, as on the client side, so the outgoing buffer holds only this
    // reply.
    server_.reset();
    server_.append(reply.data(), reply.size());
    ASSERT_TRUE(server_.flush());
  }

  test::TempDir dir_;
  test::LoopbackPair pair_ = test::makeLoopbackPair();
  WWWconnection client_;
  WWWconnection server_;
};

TEST_F(OverChannel, GetsAProductWithItsStockLines) {
  PayloadWriter request;
  request.putText(kinds::kProduct);
  request.putInt(42);
  client_.reset();
  client_.append(request.data(), request.size());
  ASSERT_TRUE(client_.sendRequest(protocol::kGet));

  ASSERT_EQ(serverReceivesRequest(), protocol::kGet);
  // The get request decodes as a kind text and then the record's number, with nothing after them.
  PayloadReader asked(server_.receivedPayload());
  EXPECT_EQ(std::string(asked.getText()), kinds::kProduct);
  EXPECT_EQ(asked.getInt(), 42);
  EXPECT_TRUE(asked.atEnd());

  Product product;
  product.category = dbReference<ProductCategory>(3);
  product.barcode = "4710001";
  product.id = "P-1";
  product.name = "\xb3\x5c\xa5\x5c";
  product.quantity = 12;
  product.version = 5;
  BranchInfo line;
  line.branch = dbReference<Branch>(7);
  line.bound = 2;
  line.quantity = 12;
  PayloadWriter reply;
  // A get reply is the kDone status, the product record, then a count of stock lines, each led by
  // its branch name.
  reply.putInt(protocol::kDone);
  writeRecord(product, reply);
  reply.putInt(1);
  reply.putText("\xa5\x78\xa5\x5f");  // the line's branch name
  writeRecord(line, reply);
  serverReplies(reply);

  ASSERT_TRUE(client_.receive());
  PayloadReader in(client_.receivedPayload());
  ASSERT_EQ(in.getInt(), protocol::kDone);
  Product got;
  readRecord(got, in);
  EXPECT_EQ(got.category.getOid(), 3u);
  EXPECT_STREQ(got.barcode, "4710001");
  EXPECT_STREQ(got.name, "\xb3\x5c\xa5\x5c");
  EXPECT_EQ(got.quantity, 12);
  EXPECT_EQ(got.version, 5);
  // getCount is given the least bytes of one entry: a BranchInfo plus one byte for the shortest
  // branch name, an empty text's NUL. It refuses a count that the rest of the payload cannot hold.
  int32_t lines = in.getCount(kBranchInfoWireSize + 1);
  ASSERT_EQ(lines, 1);
  EXPECT_STREQ(in.getText(), "\xa5\x78\xa5\x5f");
  BranchInfo gotLine;
  readRecord(gotLine, in);
  EXPECT_EQ(gotLine.branch.getOid(), 7u);
  EXPECT_EQ(gotLine.bound, 2);
  EXPECT_EQ(gotLine.quantity, 12);
  EXPECT_TRUE(in.atEnd());
}

TEST_F(OverChannel, ReadsAListPageUpToItsEndMarker) {
  struct Row {
    const char* oid;
    const char* barcode;
    const char* id;
    const char* name;
    const char* stock;
  };
  const std::vector<Row> rows = {{"11", "471", "A1", "x", "3"}, {"12", "", "A2", "y", "-1"}};
  PayloadWriter reply;
  reply.putInt(60);  // all pages together
  for (const Row& r : rows) {
    for (const char* field : {r.oid, r.barcode, r.id, r.name, r.stock}) reply.putText(field);
  }
  // An empty text after the last row is the end marker. This works only because every row leads
  // with a non-empty oid.
  reply.putText("");
  serverReplies(reply);

  ASSERT_TRUE(client_.receive());
  PayloadReader in(client_.receivedPayload());
  EXPECT_EQ(in.getInt(), 60);
  std::vector<std::string> ids;
  // Each row is five texts. The loop takes the oid in its header, skips the barcode, keeps the id,
  // then skips the name and the stock.
  for (std::string oid = in.getText(); !oid.empty(); oid = in.getText()) {
    in.getText();
    ids.push_back(in.getText());
    in.getText();
    in.getText();
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"A1", "A2"}));
  EXPECT_TRUE(in.atEnd());
}

TEST_F(OverChannel, ABrokenConnectionReadsAsARefusal) {
  // Dropping the server socket makes the client's receive fail. The client then holds a refusal
  // payload of kRefused and kDisconnectedText, so callers decode a failure on the same path as a
  // reply.
  pair_.server.reset();
  ASSERT_FALSE(client_.receive());
  PayloadReader in(client_.receivedPayload());
  EXPECT_EQ(in.getInt(), protocol::kRefused);
  EXPECT_STREQ(in.getText(), WWWconnection::kDisconnectedText);
  // The refusal payload holds exactly those two fields and nothing more.
  EXPECT_THROW(in.getInt(), ProtocolError);
}

}  // namespace
