// One document is stored, and voided, under the lock every other client
// waits for: a goods-in, goods-out or transfer document of more item lines
// than the server's limit (10,000 unless set) is refused with a message, and
// nothing of it is stored.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

class DocumentLineLimit : public RecordRequests {
 protected:
  // Inserts a document of `kind` from branch a (to branch b) with `lines`
  // lines of one unit of p.
  Answer insert(std::string_view kind, int32_t lines) {
    PayloadWriter request;
    request.putText(kind);
    if (kind == kinds::kPO) {
      PO doc;
      doc.branch = dbReference<Branch>(oid_t(a));
      writeRecord(doc, request);
    } else if (kind == kinds::kSO) {
      SO doc;
      doc.branch = dbReference<Branch>(oid_t(a));
      writeRecord(doc, request);
    } else {
      Shift doc;
      doc.from = dbReference<Branch>(oid_t(a));
      doc.to = dbReference<Branch>(oid_t(b));
      writeRecord(doc, request);
    }
    request.putInt(lines);
    for (int32_t i = 0; i < lines; i++) {
      request.putInt(p);
      request.putInt(1);
    }
    return exchange(*admin, protocol::kInsert, request);
  }

  int32_t itemCount() { return countOf("PItem") + countOf("SItem") + countOf("ShItem"); }

  // Sets p's line at branch a, its first.
  void stockAtA(int32_t quantity) {
    seed([&] {
      tarvoCursor<Product> products(dbCursorForUpdate);
      tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
      lines.at(products.at(dbReference<Product>(oid_t(p)))->branchInfos[0])->quantity = quantity;
      lines.update();
    });
  }
};

TEST_F(DocumentLineLimit, ADocumentOfMoreLinesThanTheLimitIsRefusedWithAMessage) {
  const std::string message = big5("單據項目太多 (最多 10,000 項).");
  stockAtA(30000);  // what the goods out and the transfer take
  for (std::string_view kind : {kinds::kPO, kinds::kSO, kinds::kShift}) {
    std::vector<int32_t> stock = stockFigures();
    Branch before = branch(a);
    int32_t items = itemCount();
    Answer refused = insert(kind, 10001);
    EXPECT_EQ(refused.first, -2) << kind;
    EXPECT_EQ(refused.text, message) << kind;
    EXPECT_EQ(stockFigures(), stock) << kind;
    EXPECT_EQ(itemCount(), items) << kind;
    Branch after = branch(a);
    EXPECT_EQ(after.poId, before.poId) << kind;
    EXPECT_EQ(after.soId, before.soId) << kind;
    EXPECT_EQ(after.shiftId, before.shiftId) << kind;

    EXPECT_GT(insert(kind, 10000).first, 0) << kind << ": the longest a document may be";
    EXPECT_EQ(itemCount(), items + 10000) << kind;
  }
  EXPECT_EQ(countOf("TarvoException"), 0);
}

class SetDocumentLineLimit : public DocumentLineLimit {
 protected:
  SetDocumentLineLimit() {
    adjustOptions = [](ServerStartOptions& o) { o.documentLineLimit = 3; };
  }
};

TEST_F(SetDocumentLineLimit, TheLimitIsSettable) {
  Answer refused = insert(kinds::kPO, 4);
  EXPECT_EQ(refused.first, -2);
  EXPECT_EQ(refused.text, big5("單據項目太多 (最多 3 項)."));
  EXPECT_GT(insert(kinds::kPO, 3).first, 0);
  ops().documentLineLimit = 0;  // none
  EXPECT_GT(insert(kinds::kPO, 20).first, 0);
}

}  // namespace
}  // namespace varnel::test
