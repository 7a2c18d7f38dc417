// Every request family of the client against canned replies: what a real
// server sends becomes the typed result, and a reply that does not hold its
// layout (cut short, a count it cannot hold, a number text that is none)
// gives no result at all, never half of one.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "client/requests/document_requests.h"
#include "client/requests/employee_list_request.h"
#include "client/requests/list_request.h"
#include "client/requests/login_request.h"
#include "client/requests/message_requests.h"
#include "client/requests/product_requests.h"
#include "client/requests/read_answer.h"
#include "client/requests/report_request.h"
#include "platform/big5_text.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"
#include "protocol/record_layouts.h"
#include "protocol/report_rows.h"
#include "support/canned_reply_server.h"

namespace varnel {
namespace {

// The payload of one canned reply, built field by field.
struct Payload {
  // Every builder method appends to this writer and returns *this, so a reply is built in one
  // chain, e.g. Payload().i(-2).t("why").
  PayloadWriter out;
  // Appends one 32-bit integer, which serves as a status, a count or an object id depending on
  // where it stands in the reply.
  Payload& i(int32_t v) { out.putInt(v); return *this; }
  Payload& t(const std::string& v) { out.putText(v); return *this; }
  template <class Row>
  Payload& row(const Row& r) { writeRow(r, out); return *this; }
  template <class Record>
  Payload& record(const Record& r) { writeRecord(r, out); return *this; }
  // Appends the marker that closes a list of rows; replies whose readers need it fail without it.
  Payload& end() { writeEndMarker(out); return *this; }
  // The bytes without the last n: a reply cut short.
  std::string cut(size_t n) const { return out.bytes().substr(0, out.size() - n); }
  // The whole reply as written, used unchanged as what the canned server sends.
  std::string bytes() const { return out.bytes(); }
};

// Runs `call` on a session whose every request gets `reply`.
template <class Call>
auto against(const std::string& reply, Call call) {
  // The server and session live only for this call, so each case gets its own connection and no
  // state carries over from one case to the next.
  test::CannedReplyServer server(reply);
  ClientSession session;
  // A five-second read limit keeps a reply that never completes from stalling the test.
  session.setReadLimitSeconds(5);
  // EXPECT rather than ASSERT because this function returns call's value; a failed connect is
  // recorded and call still runs.
  EXPECT_TRUE(session.connect(server.address()));
  // Returns whatever call returns, so a caller can compare the request's result directly, as the
  // refusal test does with its pairs.
  return call(session);
}

// One named reply and the check run against it; the name shows in any failure through
// SCOPED_TRACE.
struct Case {
  const char* name;
  std::string reply;
  std::function<void(ClientSession&)> check;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda returns 0 only because against passes on call's result; the checks themselves
    // report through gtest.
    against(c.reply, [&](ClientSession& s) {
      c.check(s);
      return 0;
    });
  }
}

TEST(CannedReplies, Login) {
  Employee clerk;
  clerk.name = "CLERK";
  clerk.branch = dbReference<Branch>(7);
  // The accepted reply is the employee's object id 42, the employee record, then the company text.
  Payload accepted;
  accepted.i(42).record(clerk).t("Shop Ltd");
  // Builds a check for one expected answer; the defaults (oid 0 and empty texts) describe every
  // outcome other than accepted.
  auto outcome = [](LoginAnswer::Outcome expected, int32_t oid = 0, const char* company = "",
                    std::string refusal = "") {
    return [=](ClientSession& s) {
      LoginAnswer answer = login(s, 0, "CLERK", "PW");
      EXPECT_EQ(answer.outcome, expected);
      EXPECT_EQ(answer.employeeOid, oid);
      EXPECT_EQ(answer.companyName, company);
      EXPECT_EQ(answer.refusal, refusal);
    };
  };
  // Big5 bytes, since the server's texts arrive in that encoding and the refusal is compared byte
  // for byte.
  const std::string tooMany = big5("登入失敗次數過多, 請於 30 秒後再試.");
  // "Shop Ltd" is 8 bytes plus its closing NUL, so cut(9) removes exactly the company text, while
  // cut(12) also takes the last 3 bytes of the employee record; both must be a broken reply. A
  // status of 0 is no valid object id, so it is broken too.
  runCases({
      {"accepted", accepted.bytes(), outcome(LoginAnswer::accepted, 42, "Shop Ltd")},
      {"refused", Payload().i(-2).bytes(), outcome(LoginAnswer::refused)},
      {"refused with a reason", Payload().i(-2).t(tooMany).bytes(),
       outcome(LoginAnswer::refused, 0, "", tooMany)},
      // A reason without its end is none: the client's own text is shown.
      {"refused with a reason cut short", Payload().i(-2).t(tooMany).cut(1),
       outcome(LoginAnswer::refused)},
      {"another version", Payload().i(-3).bytes(), outcome(LoginAnswer::outdated)},
      {"employee cut short", accepted.cut(12), outcome(LoginAnswer::brokenReply)},
      {"no company", accepted.cut(9), outcome(LoginAnswer::brokenReply)},
      {"no employee's object id", Payload().i(0).bytes(), outcome(LoginAnswer::brokenReply)},
  });
}

TEST(CannedReplies, BranchCategoryAndEmployeeLists) {
  // The branch payload is a count followed by that many rows and carries no end marker, while the
  // employee payload below closes its rows with one.
  Payload branches;
  branches.i(2).row(MasterRow{11, "N", "North"}).row(MasterRow{12, "S", "South"});
  Payload employees;
  employees.i(1).row(EmployeeRow{5, "ANNA", "North", "Anna"}).end();
  // A count of 1000 followed by only 4 bytes cannot hold 1000 rows, so the list is refused. A
  // count of -1 and a last row missing 3 bytes are refused the same way.
  runCases({
      {"branches", branches.bytes(),
       [](ClientSession& s) {
         auto rows = listBranches(s);
         ASSERT_TRUE(rows);
         ASSERT_EQ(rows->size(), 2u);
         // Index 1 is checked, which proves the rows keep the order the server sent.
         EXPECT_EQ((*rows)[1].oid, 12);
         EXPECT_EQ((*rows)[1].name, "South");
       }},
      {"a count the bytes cannot hold", Payload().i(1000).i(5).bytes(),
       [](ClientSession& s) { EXPECT_FALSE(listCategories(s)); }},
      {"a negative count", Payload().i(-1).bytes(), [](ClientSession& s) { EXPECT_FALSE(listBranches(s)); }},
      {"a row cut short", branches.cut(3), [](ClientSession& s) { EXPECT_FALSE(listBranches(s)); }},
      {"employees", employees.bytes(),
       [](ClientSession& s) {
         auto rows = listEmployees(s, "");
         ASSERT_TRUE(rows);
         ASSERT_EQ(rows->size(), 1u);
         EXPECT_EQ((*rows)[0].oid, 5);
         EXPECT_EQ((*rows)[0].branchName, "North");
       }},
  });
}

TEST(CannedReplies, ProductPageFetchAndLookUps) {
  Payload page;
  // The page's total of 30 exceeds the single row sent; the row's object id "9" and stock "-4"
  // travel as texts and must parse into numbers.
  page.i(30).row(ProductRow{"9", "B9", "P9", "Fig", "-4"}).end();
  Product fig;
  fig.id = "P9";
  fig.name = "Fig";
  fig.quantity = 6;
  BranchInfo north;
  north.branch = dbReference<Branch>(11);
  north.bound = 2;
  north.quantity = 6;
  Payload fetched;
  // A fetched product is status -1, the product record, a count of stock lines, then each line
  // with its branch name.
  fetched.i(-1).record(fig).i(1).record(NamedStockLine{"North", north});
  Payload found;
  // A barcode hit is status -1 and one ProductStock record.
  found.i(-1).record(ProductStock{"P9", "Fig", 6, 9});
  runCases({
      {"a page", page.bytes(),
       [](ClientSession& s) {
         auto p = requestProductPage(s, 0, "", 0);
         ASSERT_TRUE(p);
         EXPECT_EQ(p->total, 30);
         ASSERT_EQ(p->rows.size(), 1u);
         EXPECT_EQ(p->rows[0].oid, 9);
         // A negative stock text parses to a negative number and does not make the row invalid.
         EXPECT_EQ(p->rows[0].stock, -4);
         EXPECT_EQ(p->rows[0].name, "Fig");
       }},
      {"an object id that is no number", Payload().i(1).row(ProductRow{"9x", "", "", "", "0"}).end().bytes(),
       [](ClientSession& s) { EXPECT_FALSE(requestProductPage(s, 0, "", 0)); }},
      {"a page without its end marker", page.cut(1),
       [](ClientSession& s) { EXPECT_FALSE(requestProductPage(s, 0, "", 0)); }},
      {"a product with its stock lines", fetched.bytes(),
       [](ClientSession& s) {
         auto p = requestProduct(s, 9);
         ASSERT_TRUE(p);
         EXPECT_EQ(p->id, "P9");
         ASSERT_EQ(p->lines.size(), 1u);
         EXPECT_EQ(p->lines[0].branchName, "North");
         EXPECT_EQ(p->lines[0].branch, 11);
         EXPECT_EQ(p->lines[0].bound, 2);
       }},
      {"a product whose lines are cut short", fetched.cut(4),
       [](ClientSession& s) { EXPECT_FALSE(requestProduct(s, 9)); }},
      {"a product that is gone", Payload().i(-2).bytes(), [](ClientSession& s) { EXPECT_FALSE(requestProduct(s, 9)); }},
      {"a barcode found", found.bytes(),
       [](ClientSession& s) {
         auto p = requestBarcodeStock(s, BarcodeLookupKind::goodsIn, 11, "B9");
         ASSERT_TRUE(p);
         // The record's fourth field comes back as the object id 9 and its third as the quantity
         // 6.
         EXPECT_EQ(p->oid, 9);
         EXPECT_EQ(p->quantity, 6);
       }},
      {"a barcode unknown", Payload().i(-2).bytes(),
       [](ClientSession& s) { EXPECT_FALSE(requestBarcodeStock(s, BarcodeLookupKind::stockOut, 0, "B9")); }},
  });
}

TEST(CannedReplies, DocumentPagesLinesAndAnswers) {
  // A row counts as voided when its status text matches the Big5 voided mark, so both marks are
  // encoded the way the server sends them.
  const std::string voided = big5(kVoidedMark), active = big5(kActiveMark);
  Payload goodsIn;
  // The amount stays text, grouping comma included, exactly as the server formatted it.
  goodsIn.i(2).row(DocumentRow{"31", 1000, "S31", voided.c_str(), "1,250"});
  goodsIn.row(DocumentRow{"30", 900, "S30", active.c_str(), "3"}).end();
  Payload transfers;
  transfers.i(1).row(TransferRow{"40", 1000, "S4", "North", "South", active.c_str(), "7"}).end();
  Payload corrections;
  corrections.i(1).row(CorrectionRow{"50", 1000, "North", "P9", "Fig", voided.c_str(), "-3"}).end();
  Payload lines;
  lines.row(ItemLineRow{"9", "B9", "P9", "Fig", "1,250"}).end();
  Payload transferLines;
  // Transfer lines have their own writer because their quantity comes before the product name;
  // reading them with the plain line layout would swap the fields.
  writeTransferLineRow(ItemLineRow{"9", "B9", "P9", "Fig", "7"}, transferLines.out);
  transferLines.end();
  // Returns a request that asks for one page of the given kind with a default query, so each case
  // only chooses the kind.
  auto page = [](DocumentKind kind) {
    return [kind](ClientSession& s) { return requestDocumentPage(s, kind, DocumentPageQuery{}); };
  };
  runCases({
      {"goods in", goodsIn.bytes(),
       [&](ClientSession& s) {
         auto p = page(DocumentKind::goodsIn)(s);
         ASSERT_TRUE(p);
         ASSERT_EQ(p->rows.size(), 2u);
         EXPECT_EQ(p->rows[0].oid, 31);
         EXPECT_TRUE(p->rows[0].voided);
         EXPECT_FALSE(p->rows[1].voided);
         EXPECT_EQ(p->rows[0].amount, "1,250");
       }},
      {"transfers", transfers.bytes(),
       [&](ClientSession& s) {
         auto p = page(DocumentKind::transfer)(s);
         ASSERT_TRUE(p);
         ASSERT_EQ(p->rows.size(), 1u);
         EXPECT_EQ(p->rows[0].fromName, "North");
         EXPECT_EQ(p->rows[0].toName, "South");
       }},
      {"corrections", corrections.bytes(),
       [&](ClientSession& s) {
         auto p = page(DocumentKind::correction)(s);
         ASSERT_TRUE(p);
         ASSERT_EQ(p->rows.size(), 1u);
         EXPECT_EQ(p->rows[0].productName, "Fig");
         EXPECT_TRUE(p->rows[0].voided);
       }},
      {"a negative total", Payload().i(-2).end().bytes(),
       [&](ClientSession& s) { EXPECT_FALSE(page(DocumentKind::goodsOut)(s)); }},
      {"a transfer page read as goods in", transfers.bytes(),  // its rows do not end where goods in's do
       [&](ClientSession& s) { EXPECT_FALSE(page(DocumentKind::goodsIn)(s)); }},
      {"lines", lines.bytes(),
       [](ClientSession& s) {
         auto l = requestDocumentLines(s, DocumentKind::goodsOut, 31);
         ASSERT_TRUE(l);
         ASSERT_EQ(l->size(), 1u);
         EXPECT_EQ((*l)[0].productOid, 9);
         // The quantity, like the amount, stays as its formatted text "1,250".
         EXPECT_EQ((*l)[0].quantity, "1,250");
       }},
      {"a transfer's lines, quantity before name", transferLines.bytes(),
       [](ClientSession& s) {
         auto l = requestDocumentLines(s, DocumentKind::transfer, 40);
         ASSERT_TRUE(l);
         ASSERT_EQ(l->size(), 1u);
         EXPECT_EQ((*l)[0].quantity, "7");
         EXPECT_EQ((*l)[0].productName, "Fig");
       }},
      {"lines cut short", lines.cut(1),
       [](ClientSession& s) { EXPECT_FALSE(requestDocumentLines(s, DocumentKind::goodsIn, 31)); }},
  });
}

TEST(CannedReplies, NewDocumentsAndVoids) {
  // stored takes a plain function pointer; goodsIn and goodsOut below are lambdas without
  // captures, so they convert to it.
  auto stored = [](InsertedDocument (*insert)(ClientSession&), InsertedDocument::Outcome outcome, int32_t oid,
                   int32_t date, const char* number, const char* message) {
    return [=](ClientSession& s) {
      InsertedDocument d = insert(s);
      EXPECT_EQ(d.outcome, outcome);
      EXPECT_EQ(d.oid, oid);
      EXPECT_EQ(d.date, date);
      EXPECT_EQ(d.number, number);
      EXPECT_EQ(d.message, message);
    };
  };
  auto goodsIn = [](ClientSession& s) { return insertGoodsIn(s, PO{}, {{9, 1}}); };
  auto goodsOut = [](ClientSession& s) { return insertGoodsOut(s, SO{}, {{9, 1}}); };
  // Goods in replies with the object id and the number (date -1 means none was sent), and goods
  // out also sends the server's date. A reply holding only the id gives noAnswer carrying the
  // connection's disconnected text.
  runCases({
      {"goods in stored", Payload().i(77).t("S12").bytes(),
       stored(goodsIn, InsertedDocument::stored, 77, -1, "S12", "")},
      {"goods out stored with the server's date", Payload().i(78).i(5000).t("S13").bytes(),
       stored(goodsOut, InsertedDocument::stored, 78, 5000, "S13", "")},
      {"refused with the server's text", Payload().i(-2).t("no stock").bytes(),
       stored(goodsOut, InsertedDocument::refused, 0, -1, "", "no stock")},
      {"a number cut short", Payload().i(77).bytes(),
       stored(goodsIn, InsertedDocument::noAnswer, 0, -1, "", WWWconnection::kDisconnectedText)},
      {"a void done", Payload().i(-1).bytes(),
       [](ClientSession& s) { EXPECT_EQ(voidDocument(s, DocumentKind::goodsIn, 31, 5).result, DeleteResult::done); }},
      {"a void refused", Payload().i(-2).bytes(),
       [](ClientSession& s) {
         DeleteAnswer answer = voidDocument(s, DocumentKind::transfer, 31, 5);
         EXPECT_EQ(answer.result, DeleteResult::refused);
         EXPECT_EQ(answer.refusal, "");
       }},
      {"a void refused with the server's reason", Payload().i(-2).t("no room").bytes(),
       [](ClientSession& s) {
         DeleteAnswer answer = voidDocument(s, DocumentKind::goodsOut, 31, 5);
         EXPECT_EQ(answer.result, DeleteResult::refused);
         EXPECT_EQ(answer.refusal, "no room");
       }},
      {"a correction stored", Payload().i(88).bytes(),
       [](ClientSession& s) { EXPECT_EQ(insertCorrection(s, Stock{}), std::optional<int32_t>(88)); }},
      {"a correction refused", Payload().i(-2).bytes(),
       [](ClientSession& s) { EXPECT_FALSE(insertCorrection(s, Stock{})); }},
  });
}

TEST(CannedReplies, MessagesAndAReport) {
  Payload page;
  // The message page has two lists, each closed by an end marker: the messages after their total,
  // then the colleagues who are online.
  page.i(1).row(MessageRow{"12", 1000, "A", "B", "hi\n"}).end().row(OnlineRow{"3", "A"}).end();
  Payload stock;
  stock.row(StockRow{"B9", "P9", 6, "Fig"}).end();
  runCases({
      {"a message page", page.bytes(),
       [](ClientSession& s) {
         auto p = requestMessagePage(s, MessagePageQuery{});
         ASSERT_TRUE(p);
         ASSERT_EQ(p->rows.size(), 1u);
         EXPECT_EQ(p->rows[0].oid, 12);
         ASSERT_EQ(p->online.size(), 1u);
         EXPECT_EQ(p->online[0].oid, 3);
       }},
      {"a colleague whose id is no number", Payload().i(0).end().row(OnlineRow{"A", "A"}).end().bytes(),
       [](ClientSession& s) { EXPECT_FALSE(requestMessagePage(s, MessagePageQuery{})); }},
      {"a message stored", Payload().i(13).bytes(),
       [](ClientSession& s) { EXPECT_EQ(insertMessage(s, EmpMsg{}).first, 13); }},
      {"a change of a stale message", Payload().i(-3).bytes(),
       [](ClientSession& s) { EXPECT_EQ(updateMessage(s, 12, EmpMsg{}).result, UpdateResult::stale); }},
      {"a stock report", stock.bytes(),
       [](ClientSession& s) {
         auto table = requestBranchStock(s, 11);
         ASSERT_TRUE(table);
         // The table cell at (4, 1) holds the row's product name, Fig.
         EXPECT_EQ(table->text(4, 1), "Fig");
       }},
      {"a stock report cut short", stock.cut(1),
       [](ClientSession& s) { EXPECT_FALSE(requestBranchStock(s, 11)); }},
  });
}

// Every read (a list, a get, a look-up, a report) answered -2 and a text is a
// refusal that carries the server's text; the same bytes with the text cut
// short, or with more after it, are no answer (a broken reply), and so is a
// bare -2 where a count or a row must come.
TEST(CannedReplies, EveryReadTellsTheServersRefusalFromNoAnswer) {
  struct Read {
    const char* name;
    // The pair is (refused, refusal text), which makes every family's answer comparable with one
    // EXPECT_EQ.
    std::function<std::pair<bool, std::string>(ClientSession&)> run;  // refused, with the text
  };
  // Generic, so it fits any answer type with refused() and refusal(), reducing each family's own
  // result type to the same pair.
  auto outcome = [](const auto& answer) { return std::make_pair(answer.refused(), answer.refusal()); };
  const std::vector<Read> reads = {
      {"branches", [&](ClientSession& s) { return outcome(listBranches(s)); }},
      {"categories", [&](ClientSession& s) { return outcome(listCategories(s)); }},
      {"employees", [&](ClientSession& s) { return outcome(listEmployees(s, "")); }},
      {"products", [&](ClientSession& s) { return outcome(requestProductPage(s, 0, "", 0)); }},
      {"goods in", [&](ClientSession& s) { return outcome(requestDocumentPage(s, DocumentKind::goodsIn, {})); }},
      {"transfers", [&](ClientSession& s) { return outcome(requestDocumentPage(s, DocumentKind::transfer, {})); }},
      {"corrections",
       [&](ClientSession& s) { return outcome(requestDocumentPage(s, DocumentKind::correction, {})); }},
      {"item lines", [&](ClientSession& s) { return outcome(requestDocumentLines(s, DocumentKind::goodsIn, 7)); }},
      {"messages", [&](ClientSession& s) { return outcome(requestMessagePage(s, MessagePageQuery{})); }},
      {"a goods-in document", [&](ClientSession& s) { return outcome(requestGoodsIn(s, 7)); }},
      {"a goods-out document", [&](ClientSession& s) { return outcome(requestGoodsOut(s, 7)); }},
      {"a product", [&](ClientSession& s) { return outcome(requestProduct(s, 7)); }},
      {"a barcode", [&](ClientSession& s) { return outcome(requestBarcodeStock(s, BarcodeLookupKind::goodsIn, 1, "B")); }},
      {"an employee's name", [&](ClientSession& s) { return outcome(requestEmployeeName(s, 7)); }},
      {"goods out at a branch", [&](ClientSession& s) { return outcome(requestBranchGoodsOut(s, 1, 0, 0)); }},
      {"a product's movement", [&](ClientSession& s) { return outcome(requestProductMovement(s, 1, 1, 0, 0)); }},
      {"goods in per branch", [&](ClientSession& s) { return outcome(requestGoodsInCrossTable(s, 0, 0)); }},
      {"all stock", [&](ClientSession& s) { return outcome(requestAllStock(s)); }},
      {"the documents behind a figure",
       [&](ClientSession& s) { return outcome(requestGoodsOutDetail(s, 0, 0, "N", "1")); }},
  };
  const std::string stopped = big5("搜尋已停止.");
  const Payload refusal = Payload().i(-2).t(stopped);
  // Three replies: a whole refusal, its text missing the final byte, and one extra zero byte after
  // the text's end; only the first may count as a refusal.
  struct Reply {
    const char* name;
    std::string bytes;
    std::pair<bool, std::string> expected;
  } replies[] = {
      {"a refusal with its text", refusal.bytes(), {true, stopped}},
      {"its text cut short", refusal.cut(1), {false, ""}},
      {"more after its text", refusal.bytes() + std::string(1, '\0'), {false, ""}},
  };
  // Each of the 19 reads meets each of the 3 replies, which makes 57 runs, every one against its
  // own server and session.
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    for (const Reply& reply : replies) {
      SCOPED_TRACE(reply.name);
      // Both traces are in scope, so a failure names the read and the reply.
      EXPECT_EQ(against(reply.bytes, read.run), reply.expected);
    }
  }
}

TEST(ReadAnswers, TheRefusalOfAReplyIsMinusTwoAndAtMostOneTextThatEndsIt) {
  struct Case {
    const char* name;
    std::string bytes;
    // An empty string means a refusal without any text, and nullopt means the reply is no refusal
    // at all.
    std::optional<std::string> refusal;
  } cases[] = {
      {"-2 and a text", Payload().i(-2).t("why").bytes(), "why"},
      {"-2 alone", Payload().i(-2).bytes(), ""},
      {"-2 and an empty text", Payload().i(-2).t("").bytes(), ""},
      {"-2 and two texts", Payload().i(-2).t("why").t("more").bytes(), std::nullopt},
      {"-2 and a text without its end", Payload().i(-2).t("why").cut(1), std::nullopt},
      {"-1 and a text", Payload().i(-1).t("why").bytes(), std::nullopt},
      {"a count", Payload().i(2).bytes(), std::nullopt},
      {"nothing", "", std::nullopt},
      {"a row's first text", Payload().t("12").t("x").bytes(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes are passed to the Reply as a span over the case's own string.
    EXPECT_EQ(refusalOf(varnel::Reply(std::span<const char>(c.bytes.data(), c.bytes.size()))), c.refusal);
  }
}

}  // namespace
}  // namespace varnel
