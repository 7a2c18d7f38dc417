// What the client takes from a hostile or broken server: every request family
// refuses a reply announced longer than it can hold on the length alone
// (nothing allocated, the connection dropped), a reply trickled past its
// deadline is dropped, the largest replies a real server gives still pass,
// the all-stock report inflates no further than its cap, and a reply is kept
// in the buffer it arrived in.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "channel/little_endian.h"
#include "client/requests/document_requests.h"
#include "client/requests/employee_list_request.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/list_request.h"
#include "client/requests/login_request.h"
#include "client/requests/message_requests.h"
#include "client/requests/product_requests.h"
#include "client/requests/report_request.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/report_rows.h"
#include "protocol/text_bounds.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "support/canned_reply_server.h"
#include "support/raw_reply_server.h"
#include "support/deflated.h"

namespace varnel {
namespace {

using Failure = ClientSession::Failure;

std::string int32(int64_t value) {
  char bytes[4];
  storeInt32LE(bytes, static_cast<int32_t>(value));
  return std::string(bytes, 4);
}

// A request of each family, true when it gave its result (which none of them
// may, against the replies here).
struct Family {
  const char* name;
  size_t cap;
  std::function<bool(ClientSession&)> request;
};

std::vector<Family> everyFamily() {
  return {
      {"login", kLoginReplyLimit,
       [](ClientSession& s) {
         LoginAnswer answer = login(s, 0, "CLERK", "PW");
         EXPECT_EQ(answer.outcome, LoginAnswer::brokenReply);
         return answer.outcome == LoginAnswer::accepted;
       }},
      {"get a record", kGetReplyLimit, [](ClientSession& s) { return bool(getRecord<Branch>(s, kinds::kBranch, 5)); }},
      {"look up a barcode", kGetReplyLimit,
       [](ClientSession& s) { return bool(requestBarcodeStock(s, BarcodeLookupKind::stockOut, 0, "123")); }},
      {"poll", kGetReplyLimit, [](ClientSession& s) { return checkNewMessages(s, 5).count.has_value(); }},
      {"fetch a product", kProductReplyLimit, [](ClientSession& s) { return bool(requestProduct(s, 9)); }},
      {"product page", kProductPageLimit, [](ClientSession& s) { return bool(requestProductPage(s, 0, "", 0)); }},
      {"document page", kDocumentPageLimit,
       [](ClientSession& s) { return bool(requestDocumentPage(s, DocumentKind::transfer, {})); }},
      {"document lines", kDocumentLinesLimit,
       [](ClientSession& s) { return bool(requestDocumentLines(s, DocumentKind::goodsIn, 3)); }},
      {"branches", kBranchListLimit, [](ClientSession& s) { return bool(listBranches(s)); }},
      {"categories", kCategoryListLimit, [](ClientSession& s) { return bool(listCategories(s)); }},
      {"employees", kEmployeeListLimit, [](ClientSession& s) { return bool(listEmployees(s, "")); }},
      {"message page", kMessagePageLimit, [](ClientSession& s) { return bool(requestMessagePage(s, {})); }},
      {"insert", kInsertReplyLimit,
       [](ClientSession& s) { return requestInsert(s, kinds::kBranch, PayloadWriter()).answered; }},
      {"update", kUpdateReplyLimit,
       [](ClientSession& s) { return updateRecord(s, kinds::kBranch, 5, Branch{}).result != UpdateResult::noAnswer; }},
      {"delete", kDeleteReplyLimit,
       [](ClientSession& s) { return requestDelete(s, kinds::kBranch, 5).result != DeleteResult::noAnswer; }},
      {"goods-out report", kGoodsMovementReplyLimit,
       [](ClientSession& s) { return bool(requestBranchGoodsOut(s, 5, 0, 0)); }},
      {"goods-in report", kGoodsMovementReplyLimit,
       [](ClientSession& s) { return bool(requestBranchGoodsIn(s, 5, 0, 0)); }},
      {"no-movement report", kWithoutMovementReplyLimit,
       [](ClientSession& s) { return bool(requestWithoutMovement(s, 5, 0)); }},
      {"stock report", kStockReplyLimit, [](ClientSession& s) { return bool(requestBranchStock(s, 5)); }},
      {"shortage report", kStockReplyLimit, [](ClientSession& s) { return bool(requestBranchShortage(s, 5)); }},
      {"movement report", kMovementReplyLimit,
       [](ClientSession& s) { return bool(requestProductMovement(s, 9, 5, 0, 0)); }},
      {"goods-out table", kCrossTableReplyLimit,
       [](ClientSession& s) { return bool(requestGoodsOutCrossTable(s, 0, 0)); }},
      {"goods-in table", kCrossTableReplyLimit,
       [](ClientSession& s) { return bool(requestGoodsInCrossTable(s, 0, 0)); }},
      {"goods-out detail", kGoodsOutDetailReplyLimit,
       [](ClientSession& s) { return bool(requestGoodsOutDetail(s, 0, 0, "North", "9")); }},
      {"all-stock report", kAllStockReplyLimit,
       [](ClientSession& s) { return bool(requestAllStock(s, WWWconnection::kMaxReplyLength)); }},
  };
}

// A reply one byte longer than its request can hold is refused on its length:
// the buffer never grows, the connection is dropped (the rest of the reply
// would put the stream out of step), and the request gives no result.
TEST(ReplyLimits, EachFamilyRefusesAReplyLongerThanItCanHold) {
  for (const Family& f : everyFamily()) {
    SCOPED_TRACE(f.name);
    // The length and the first bytes of what it announces; a real hostile
    // server would go on sending.
    test::RawReplyServer server({int32(int64_t(f.cap) + 1) + std::string(64, 'x')});
    ClientSession session;
    session.setReadLimitSeconds(10);
    ASSERT_TRUE(session.connect(server.address()));
    EXPECT_FALSE(f.request(session));
    EXPECT_EQ(session.lastFailure(), Failure::tooLong);
    EXPECT_EQ(session.connection().recvCapacity, WWWconnection::kInitialBufferSize);
    EXPECT_FALSE(session.hasSocket());
    EXPECT_TRUE(server.clientClosed());
  }
}

// The replies the issue met: a login of 1 GiB and a first product page of ten
// million rows.
TEST(ReplyLimits, HugeRepliesAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    int64_t announced;
    std::function<bool(ClientSession&)> request;
  };
  const std::vector<Case> cases = {
      {"a login of 1 GiB", int64_t{1} << 30,
       [](ClientSession& s) { return login(s, 0, "CLERK", "PW").outcome == LoginAnswer::accepted; }},
      {"a product page of 10,000,000 rows", int64_t{10000000} * 36,
       [](ClientSession& s) { return bool(requestProductPage(s, 0, "", 0)); }},
      {"a report beyond the chain's limit", int64_t{1} << 30,
       [](ClientSession& s) { return bool(requestBranchStock(s, 5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawReplyServer server({int32(c.announced)});
    ClientSession session;
    session.setReadLimitSeconds(10);
    ASSERT_TRUE(session.connect(server.address()));
    EXPECT_FALSE(c.request(session));
    EXPECT_EQ(session.lastFailure(), Failure::tooLong);
    EXPECT_EQ(session.connection().recvCapacity, WWWconnection::kInitialBufferSize);
    EXPECT_FALSE(session.hasSocket());
  }
}

// A reply that begins but comes a byte at a time is dropped once the read
// limit plus its size at the minimum rate has passed (both set small here),
// and told apart from no reply at all.
TEST(ReplyLimits, ATrickledReplyIsDroppedAtItsDeadline) {
  // Less than a login reply may hold, so it is the pace that drops it.
  const std::string reply = int32(30000) + std::string(30000, '\0');
  struct Case {
    const char* name;
    std::function<bool(ClientSession&)> request;
  };
  const std::vector<Case> cases = {
      {"branches", [](ClientSession& s) { return bool(listBranches(s)); }},
      {"login",
       [](ClientSession& s) {
         LoginAnswer answer = login(s, 0, "CLERK", "PW");
         EXPECT_EQ(answer.outcome, LoginAnswer::brokenReply);
         return answer.outcome == LoginAnswer::accepted;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawReplyServer server({reply, 1, std::chrono::milliseconds(20)});  // 50 bytes a second
    ClientSession session;
    session.setReadLimitSeconds(1);
    session.setMinimumReplyRate(1 << 20);
    ASSERT_TRUE(session.connect(server.address()));
    EXPECT_FALSE(c.request(session));
    EXPECT_EQ(session.lastFailure(), Failure::brokeOff);
    EXPECT_FALSE(session.hasSocket());
    EXPECT_TRUE(server.clientClosed());
  }

  // No reply at all within the read limit is the other case: the stream is
  // still in step, so the connection stays.
  test::RawReplyServer silent({""});
  ClientSession session;
  session.setReadLimitSeconds(1);
  ASSERT_TRUE(session.connect(silent.address()));
  EXPECT_EQ(login(session, 0, "CLERK", "PW").outcome, LoginAnswer::noAnswer);
  EXPECT_EQ(session.lastFailure(), Failure::nothing);
  EXPECT_TRUE(session.hasSocket());
}

std::string text(size_t bytes, char c) { return std::string(bytes, c); }

// The largest replies a real server gives, every text at its bound, pass.
TEST(ReplyLimits, TheLargestRealRepliesPass) {
  const size_t line = reply_limits::kLineText - 1;
  const size_t memo = reply_limits::kMemoText - 1;
  const std::string a = text(line, 'a'), b = text(line, 'b'), c = text(line, 'c'), d = text(line, 'd'),
                    e = text(line, 'e'), remark = text(memo, 'r'), company = text(line, 'C');

  // A login: the employee with every text at its longest and the company.
  Employee clerk;
  clerk.id = a.c_str();
  clerk.name = b.c_str();
  clerk.password = c.c_str();
  clerk.remark = remark.c_str();
  clerk.email = d.c_str();
  clerk.telephone = e.c_str();
  PayloadWriter loginReply;
  loginReply.putInt(42);
  writeRecord(clerk, loginReply);
  loginReply.putText(company);
  ASSERT_EQ(loginReply.size(), kLoginReplyLimit);
  {
    test::CannedReplyServer server(loginReply.bytes());
    ClientSession session;
    session.setReadLimitSeconds(10);
    ASSERT_TRUE(session.connect(server.address()));
    LoginAnswer answer = login(session, 0, "CLERK", "PW");
    EXPECT_EQ(answer.outcome, LoginAnswer::accepted);
    EXPECT_EQ(answer.companyName, company);
  }

  // A product with a stock line at every branch of the largest chain.
  Product fig;
  fig.barcode = a.c_str();
  fig.id = b.c_str();
  fig.name = c.c_str();
  fig.description1 = d.c_str();
  fig.description2 = e.c_str();
  PayloadWriter productReply;
  productReply.putInt(-1);
  writeRecord(fig, productReply);
  productReply.putInt(int32_t(reply_limits::kMostBranches));
  for (size_t i = 0; i < reply_limits::kMostBranches; ++i) {
    BranchInfo info;
    info.branch = dbReference<Branch>(oid_t(i + 1));
    writeRecord(NamedStockLine{a.c_str(), info}, productReply);
  }
  ASSERT_LE(productReply.size(), kProductReplyLimit);
  {
    test::CannedReplyServer server(productReply.bytes());
    ClientSession session;
    session.setReadLimitSeconds(10);
    ASSERT_TRUE(session.connect(server.address()));
    auto product = requestProduct(session, 9);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->lines.size(), reply_limits::kMostBranches);
    EXPECT_EQ(product->description2, e);
  }
}

// Each record layout with every text at its bound is as long as the caps
// count it, and with empty texts as long as its other fields and one NUL per
// text: a text the bound table lacks, or a field the count misses, shows.
template <class R>
void expectCountedSize(const char* name, size_t counted) {
  SCOPED_TRACE(name);
  std::vector<std::string> texts;
  for (const auto& field : text_bounds::kTextFieldsOf<R>) texts.emplace_back(field.bound, 'x');
  R longest{};
  size_t i = 0;
  for (const auto& field : text_bounds::kTextFieldsOf<R>) longest.*field.member = texts[i++].c_str();
  PayloadWriter atBounds;
  writeRecord(longest, atBounds);
  EXPECT_EQ(atBounds.size(), counted);
  PayloadWriter empty;
  writeRecord(R{}, empty);
  EXPECT_EQ(empty.size(), counted - text_bounds::textBytesAtBounds<R>() + text_bounds::kTextFieldsOf<R>.size());
}

TEST(ReplyLimits, RecordCapsCountEveryFieldOfTheLayouts) {
  expectCountedSize<Employee>("Employee", reply_limits::kEmployeeRecord);
  expectCountedSize<Product>("Product", reply_limits::kProductRecord);
  expectCountedSize<ProductCategory>("ProductCategory", reply_limits::kCategoryRecord);
  expectCountedSize<Branch>("Branch", reply_limits::kBranchRecord);
  expectCountedSize<PO>("PO", reply_limits::kGoodsInRecord);
  expectCountedSize<SO>("SO", reply_limits::kGoodsOutRecord);
  expectCountedSize<Shift>("Shift", reply_limits::kTransferRecord);
  expectCountedSize<Stock>("Stock", reply_limits::kCorrectionRecord);
  expectCountedSize<EmpMsg>("EmpMsg", reply_limits::kMessageRecord);
  const std::string id(text_bounds::kProductId, 'i'), name(text_bounds::kProductName, 'n');
  PayloadWriter found;
  writeRecord(ProductStock{id.c_str(), name.c_str(), 0, 0}, found);
  EXPECT_EQ(found.size(), reply_limits::kProductStockRecord);
}

// Every reply the client reads whole, with every table at its count bound and
// every text and number at its longest: one row at its longest, written by
// the protocol's own writers, times the most rows the reply carries, with
// what comes before and after it, fits the reply's cap. Rows that grow with
// the documents count up to the client's own figures. (The cross tables are
// not here: a branch column for every product of the largest chain is more
// than a connection carries at all, so the client takes them up to the
// connection's limit; their rows are the products that moved in the period.)
TEST(ReplyLimits, EveryWholeReplyFitsItsCapAtEveryBound) {
  const std::string line(text_bounds::kOneLine, 'x'), memo(text_bounds::kMemo, 'm');
  const std::string oid = std::to_string(INT32_MIN);  // the longest object id or figure as text
  const std::string amount = FormatAmount(-1e14);      // the longest sum the server writes
  ASSERT_EQ(amount, "-100,000,000,000,000");
  const std::string number = std::string(text_bounds::kBranchPrefix, 'P') + oid;  // a document's number
  const std::string transferIn = big5("由") + line + big5("調貨入");               // the longest movement kind
  auto rowSize = [](const auto& row) {
    PayloadWriter out;
    writeRow(row, out);
    return out.size();
  };
  Product longest;
  longest.barcode = longest.id = longest.name = longest.description1 = longest.description2 = line.c_str();
  PayloadWriter productRecord, stockLine;
  writeRecord(longest, productRecord);
  writeRecord(NamedStockLine{line.c_str(), BranchInfo{}}, stockLine);

  using namespace reply_limits;
  const size_t marker = 1, status = 4;
  struct Case {
    const char* name;
    size_t most;  // bytes of the reply at the bounds
    size_t cap;
  } cases[] = {
      {"branch list", status + kMostBranches * rowSize(MasterRow{INT32_MIN, line.c_str(), line.c_str()}),
       kBranchListLimit},
      {"category list", status + kMostCategories * rowSize(MasterRow{INT32_MIN, line.c_str(), line.c_str()}),
       kCategoryListLimit},
      {"employee list",
       status + kMostEmployees * rowSize(EmployeeRow{INT32_MIN, line.c_str(), line.c_str(), line.c_str()}) + marker,
       kEmployeeListLimit},
      {"a product with a stock line at every branch",
       status + productRecord.size() + 4 + kMostBranches * stockLine.size(), kProductReplyLimit},
      {"message page with every colleague logged in",
       status +
           kPageRows * rowSize(MessageRow{oid.c_str(), INT32_MIN, line.c_str(), line.c_str(), memo.c_str()}) +
           marker + kMostEmployees * rowSize(OnlineRow{oid.c_str(), line.c_str()}) + marker,
       kMessagePageLimit},
      {"product page",
       status + kPageRows * rowSize(ProductRow{oid.c_str(), line.c_str(), line.c_str(), line.c_str(), oid.c_str()}) +
           marker,
       kProductPageLimit},
      {"goods in or out by product",
       kMostProducts *
               rowSize(MovementSumRow{oid.c_str(), line.c_str(), line.c_str(), line.c_str(), amount.c_str()}) +
           marker,
       kGoodsMovementReplyLimit},
      {"products without movement",
       kMostProducts * rowSize(IdleRow{line.c_str(), line.c_str(), INT32_MIN, INT32_MIN}) + marker,
       kWithoutMovementReplyLimit},
      {"stock or shortage at a branch",
       kMostProducts * rowSize(StockRow{line.c_str(), line.c_str(), INT32_MIN, line.c_str()}) + marker,
       kStockReplyLimit},
      {"all stock, inflated", kMostProducts * rowSize(AllStockRow{line.c_str(), line.c_str(), INT32_MIN}) + marker,
       kAllStockInflatedLimit},
      {"the lines of a document",
       kMostDocumentLines *
               rowSize(ItemLineRow{oid.c_str(), line.c_str(), line.c_str(), line.c_str(), oid.c_str()}) +
           marker,
       kDocumentLinesLimit},
      {"a product's movements",
       kMostReportLines * rowSize(ProductMovementRow{INT32_MIN, transferIn.c_str(), number.c_str(), INT32_MIN}) +
           2 * 4,
       kMovementReplyLimit},
      {"the goods out behind a figure",
       kMostReportLines *
               rowSize(GoodsOutDetailRow{INT32_MIN, number.c_str(), line.c_str(), amount.c_str()}) +
           4 + oid.size() + 1 + amount.size() + 1,
       kGoodsOutDetailReplyLimit},
  };
  for (const Case& c : cases) EXPECT_LE(c.most, c.cap) << c.name;
}

using test::deflated;

// Restores the report limit a test lowered.
class ReportLimit : public ::testing::Test {
 protected:
  ~ReportLimit() override { setReportReplyLimit(kMostReportReply); }
};

// The all-stock report inflates up to the report limit and no further,
// whatever the form allows; its compressed reply has the same limit.
TEST_F(ReportLimit, TheAllStockReportInflatesNoFurtherThanTheLimit) {
  PayloadWriter rows;
  for (int i = 0; i < 30000; ++i) {
    const std::string name = "Product number " + std::to_string(i) + " of the chain";
    writeRow(AllStockRow{"Category", name.c_str(), i}, rows);
  }
  writeEndMarker(rows);
  ASSERT_GT(rows.size(), size_t{1} << 20);
  const std::string stream = deflated(rows.bytes());
  ASSERT_LT(stream.size(), size_t{1} << 20);

  auto allStock = [&] {
    test::CannedReplyServer server(stream);
    ClientSession session;
    session.setReadLimitSeconds(10);
    EXPECT_TRUE(session.connect(server.address()));
    return requestAllStock(session, WWWconnection::kMaxReplyLength);
  };
  setReportReplyLimit(size_t{1} << 20);
  EXPECT_FALSE(allStock());
  setReportReplyLimit(size_t{2} << 20);
  auto table = allStock();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rowCount(), 30000 + 2);  // titles, rows, totals

  // The compressed reply itself: refused when longer than the limit.
  setReportReplyLimit(stream.size() - 1);
  test::CannedReplyServer server(stream);
  ClientSession session;
  session.setReadLimitSeconds(10);
  ASSERT_TRUE(session.connect(server.address()));
  EXPECT_FALSE(requestAllStock(session, WWWconnection::kMaxReplyLength));
  EXPECT_EQ(session.lastFailure(), Failure::tooLong);
}

// A reply is kept in the very buffer it arrived in; the connection receives
// the next one into a fresh buffer, and the first reply stays as it was.
TEST(ReplyLimits, AReplyKeepsTheBufferItArrivedIn) {
  PayloadWriter branches;
  branches.putInt(1);
  writeRow(MasterRow{11, "N", "North"}, branches);
  test::CannedReplyServer server(branches.bytes());
  ClientSession session;
  session.setReadLimitSeconds(10);
  ASSERT_TRUE(session.connect(server.address()));

  const char* arrivedIn = session.connection().recvBuf.get();
  PayloadWriter request;
  request.putText(kinds::kBranch);
  std::optional<Reply> first = session.call(protocol::kList, request, kBranchListLimit);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes().data(), arrivedIn);
  EXPECT_EQ(first->bytes().size(), branches.size());
  EXPECT_NE(session.connection().recvBuf.get(), arrivedIn);

  std::optional<Reply> second = session.call(protocol::kList, request, kBranchListLimit);
  ASSERT_TRUE(second);
  EXPECT_NE(second->bytes().data(), first->bytes().data());
  EXPECT_EQ(std::string(first->bytes().data(), first->size()), branches.bytes());
  EXPECT_EQ(session.lastFailure(), Failure::none);
}

}  // namespace
}  // namespace varnel
