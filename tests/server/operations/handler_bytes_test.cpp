// The request handlers run on bytes alone, as a client's payload arrives and
// as its reply leaves, with no socket in between: one request of each family,
// the login gate, and a malformed payload told apart as a protocol error.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/report_kinds.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"
#include "server/operations/exchange.h"

namespace varnel::test {
namespace {

// Drives the operations' handle entry point directly on payload bytes, with the database, session
// registry and record ids (p, q, a, b, adminOid) taken from the RecordRequests base.
class HandlerBytes : public RecordRequests {
 protected:
  // What one request leaves behind: whether the connection is kept, the reply bytes, the session
  // the exchange ends with (a login installs one), and the outcome the handler asked for.
  struct Answer {
    bool keep = false;
    std::string reply;
    std::unique_ptr<LoginSession> session;
    RequestOutcome outcome = RequestOutcome::kCommit;
  };

  // Runs one request on bytes as the dispatch loop would, ending its
  // transaction as the handler asks.
  Answer ask(int32_t code, const PayloadWriter& request, int32_t employee) {
    // The exchange reads from a span over the writer's buffer, so the writer must outlive it; the
    // address is what the registry records for the session.
    Exchange x(std::span<const char>(request.data(), request.size()), "10.1.2.3");
    // A logged-in session has its row in the registry, as a login makes it.
    uint64_t row = 0;
    // Employee 0 means no session at all, which is how the login and gate tests run; otherwise the
    // registry row doubles as the session id.
    if (employee != 0) {
      x.session = std::make_unique<LoginSession>();
      x.session->employeeOid = employee;
      x.session->sessionId = row = ops().sessions().add(employee, "", "10.1.2.3");
    }
    Answer answer;
    try {
      answer.keep = ops().handle(code, x);
    } catch (...) {
      db().rollback();
      ops().sessions().remove(row);
      throw;
    }
    // The handler only records whether its work should stand; ending the transaction is done here,
    // as the dispatch loop does, so a refused document is undone though its reply was written.
    if (x.outcome == RequestOutcome::kRollback) {
      db().rollback();
    } else {
      db().commit();
    }
    ops().sessions().remove(row);
    answer.outcome = x.outcome;
    // The reply and session are taken out before the exchange goes out of scope at return.
    answer.reply = x.out.bytes();
    answer.session = std::move(x.session);
    return answer;
  }
  // Defaults to the admin, so requests pass the login gate.
  Answer ask(int32_t code, const PayloadWriter& request) { return ask(code, request, adminOid); }

  // Every non-login request here opens with the record or report kind as NUL-terminated text.
  static PayloadWriter kindAnd(std::string_view kind) {
    PayloadWriter w;
    w.putText(kind);
    return w;
  }
};

TEST_F(HandlerBytes, LoginAnswersWithTheEmployeeAndOpensTheSession) {
  PayloadWriter request;
  request.putInt(protocol::kProtocolVersion);
  request.putInt(0);
  request.putText("ADMIN");
  request.putText("QUILT");
  // A login is sent with no session already open.
  Answer answer = ask(protocol::kLogin, request, 0);
  EXPECT_TRUE(answer.keep);
  ASSERT_NE(answer.session, nullptr);
  EXPECT_EQ(answer.session->employeeOid, adminOid);
  // The reply is the employee oid, the employee record, then the company name text, and nothing
  // after.
  PayloadReader in(answer.reply.data(), answer.reply.size());
  EXPECT_EQ(in.getInt(), adminOid);
  Employee shown;
  readRecord(shown, in);
  EXPECT_STREQ(shown.id, "ADMIN");
  EXPECT_STREQ(shown.password, "");  // the stored hash never leaves
  in.getText();                       // the company name
  EXPECT_TRUE(in.atEnd());

  PayloadWriter oldClient;
  oldClient.putInt(protocol::kProtocolVersion - 1);
  Answer refused = ask(protocol::kLogin, oldClient, 0);
  // A refused login answers with one status and no session.
  EXPECT_EQ(refused.reply, std::string("\xfd\xff\xff\xff", 4));  // kWrongProtocolVersion alone
  EXPECT_EQ(refused.session, nullptr);
}

TEST_F(HandlerBytes, GetAnswersARecordWithItsLines) {
  PayloadWriter request = kindAnd(kinds::kProduct);
  request.putInt(p);
  Answer answer = ask(protocol::kGet, request);
  PayloadReader in(answer.reply.data(), answer.reply.size());
  ASSERT_EQ(in.getInt(), protocol::kDone);
  Product product;
  readRecord(product, in);
  EXPECT_STREQ(product.id, "1001");
  EXPECT_EQ(product.quantity, 7);
  // The count of branch lines, then for each a branch name and a BranchInfo record; product p has
  // lines at A and B.
  ASSERT_EQ(in.getInt(), 2);
  for (const char* name : {"A", "B"}) {
    EXPECT_STREQ(in.getText(), name);
    BranchInfo line;
    readRecord(line, in);
  }
  EXPECT_TRUE(in.atEnd());

  PayloadWriter gone = kindAnd(kinds::kProduct);
  gone.putInt(99999);
  // An oid naming no product answers with a status alone.
  EXPECT_EQ(ask(protocol::kGet, gone).reply, std::string("\xfe\xff\xff\xff", 4));
}

TEST_F(HandlerBytes, ListAnswersEveryBranch) {
  Answer answer = ask(protocol::kList, kindAnd(kinds::kBranch));
  PayloadReader in(answer.reply.data(), answer.reply.size());
  // Each listed branch comes as an int, a text, then the name, so the loop skips the first two.
  ASSERT_EQ(in.getInt(), 2);
  std::vector<std::string> names;
  for (int i = 0; i < 2; i++) {
    in.getInt();
    in.getText();
    names.push_back(in.getText());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(in.atEnd());
}

TEST_F(HandlerBytes, InsertUpdateAndDeleteACategory) {
  ProductCategory category;
  category.id = "900";
  category.name = "new";
  PayloadWriter insert = kindAnd(kinds::kProductCategory);
  writeRecord(category, insert);
  Answer inserted = ask(protocol::kInsert, insert);
  PayloadReader oidReply(inserted.reply.data(), inserted.reply.size());
  int32_t oid = oidReply.getInt();
  ASSERT_GT(oid, 0);
  EXPECT_TRUE(oidReply.atEnd());

  // Updates carry the version read; an old one is a conflict.
  struct Case {
    int8_t version;
    int32_t status;
  } cases[] = {{0, protocol::kDone}, {0, protocol::kStale}};
  for (const Case& c : cases) {
    ProductCategory edited = category;
    edited.name = "renamed";
    edited.oid = oid;
    edited.version = c.version;
    PayloadWriter update = kindAnd(kinds::kProductCategory);
    update.putInt(oid);
    writeRecord(edited, update);
    Answer updated = ask(protocol::kUpdate, update);
    PayloadReader in(updated.reply.data(), updated.reply.size());
    EXPECT_EQ(in.getInt(), c.status);
    EXPECT_TRUE(in.atEnd());
  }

  // Deleted once; the second time there is nothing to delete.
  for (int32_t status : {protocol::kDone, protocol::kRefused}) {
    PayloadWriter remove = kindAnd(kinds::kProductCategory);
    remove.putInt(oid);
    Answer removed = ask(protocol::kDelete, remove);
    PayloadReader in(removed.reply.data(), removed.reply.size());
    EXPECT_EQ(in.getInt(), status);
  }
}

// A refusal after stock has moved leaves the undoing to the dispatch loop,
// where every request's transaction ends: the handler asks for it and still
// writes its reply.
TEST_F(HandlerBytes, ARefusedDocumentAsksForARollbackAndStillAnswers) {
  std::vector<int32_t> before = stockFigures();
  // The branch's document counter, which a refused document must not advance.
  int32_t counter = branch(a).soId;
  struct Case {
    const char* name;
    PayloadWriter request;
  };
  SO goodsOut;
  goodsOut.branch = dbReference<Branch>(oid_t(a));
  Shift transfer;
  transfer.from = dbReference<Branch>(oid_t(a));
  transfer.to = dbReference<Branch>(oid_t(b));
  Case cases[2] = {{"goods out", kindAnd(kinds::kSO)}, {"transfer", kindAnd(kinds::kShift)}};
  writeRecord(goodsOut, cases[0].request);
  writeRecord(transfer, cases[1].request);
  for (Case& c : cases) {
    // q first, which has enough, then p, which has not.
    c.request.putInt(2);
    c.request.putInt(q);
    c.request.putInt(1);
    c.request.putInt(p);
    c.request.putInt(100);
    Answer answer = ask(protocol::kInsert, c.request);
    EXPECT_EQ(answer.outcome, RequestOutcome::kRollback) << c.name;
    PayloadReader in(answer.reply.data(), answer.reply.size());
    EXPECT_EQ(in.getInt(), protocol::kRefused) << c.name;
    // The refusal text names the product, then the message in the encoding the big5 helper
    // produces.
    EXPECT_EQ(std::string(in.getText()), "Widget" + big5(" 沒有足夠庫存")) << c.name;
    EXPECT_TRUE(in.atEnd()) << c.name;
    // q's movement happened before the refusal; equal figures show the rollback in ask undid it.
    EXPECT_EQ(stockFigures(), before) << c.name;
  }
  EXPECT_EQ(branch(a).soId, counter);
  EXPECT_EQ(countOf("SItem"), 0);
}

TEST_F(HandlerBytes, ReportAnswersRowsUpToTheEndMarker) {
  PayloadWriter request = kindAnd(report_kinds::kBranchStock);
  request.putInt(a);
  Answer answer = ask(protocol::kReport, request);
  PayloadReader in(answer.reply.data(), answer.reply.size());
  std::vector<std::pair<std::string, int32_t>> rows;
  // Rows end at an empty barcode; each row is barcode, id, quantity and one more text.
  for (std::string barcode = in.getText(); !barcode.empty(); barcode = in.getText()) {
    std::string id = in.getText();
    int32_t quantity = in.getInt();
    in.getText();
    rows.emplace_back(id, quantity);
  }
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int32_t>>{{"1002", 5}, {"1001", 4}}));
  EXPECT_TRUE(in.atEnd());
}

TEST_F(HandlerBytes, WithoutASessionGatedRequestsAreRefusedUnread) {
  PayloadWriter request = kindAnd(kinds::kProduct);
  request.putInt(p);
  // The same request is reused for all six codes, since without a session none of them reads it:
  // the handler drops the connection and writes nothing.
  for (int32_t code : {protocol::kGet, protocol::kInsert, protocol::kUpdate, protocol::kDelete, protocol::kList,
                       protocol::kReport}) {
    Answer answer = ask(code, request, 0);
    EXPECT_FALSE(answer.keep) << code;
    EXPECT_TRUE(answer.reply.empty()) << code;
  }
}

TEST_F(HandlerBytes, APayloadCutShortIsAProtocolError) {
  PayloadWriter request = kindAnd(kinds::kProduct);
  // Two bytes where an int is expected; the reader throws, and ask rethrows after rolling back.
  request.putBytes("\1\0", 2);  // half an object id
  EXPECT_THROW(ask(protocol::kGet, request), ProtocolError);
  PayloadWriter unterminated;
  unterminated.putBytes("Product", 7);  // the kind without its NUL
  EXPECT_THROW(ask(protocol::kList, unterminated), ProtocolError);
}

}  // namespace
}  // namespace varnel::test
