// Every report reader at its cap, run by its form in a process of its own that
// may take no more than 1 GiB of address space: the report is shown, or (the
// cross tables, whose cap is all a connection takes) refused with a message
// while the form keeps what it showed; the process never fails. A
// 100,000-product stock report is shown within the same limit.
//
// The parent serves each reply from a generator (the same largest row over
// and over), so it holds no reply either; the child is this program again,
// running ReportInChild for one report.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/detail_report_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/reports/summary_report_form.h"
#include "client/requests/report_request.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/test_support.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"
#include "support/child_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varnel::test {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
const char* const kChildJob = "VARNEL_REPORT_CHILD";

// A reply as a head, the same row `count` times, and a tail.
struct ReplyShape {
  std::string head, row, tail;
  size_t count = 0;
  size_t size() const { return head.size() + row.size() * count + tail.size(); }
};

// Answers the first request of its one client with the reply of a shape,
// made as it is sent.
class GeneratedReplyServer {
 public:
  explicit GeneratedReplyServer(ReplyShape shape) : shape_(std::move(shape)) {
    listener_ = std::make_unique<win_socket>("127.0.0.1:0");
    listener_->open(1);
    port_ = listener_->get_local_port();
    thread_ = std::thread([this] { serve(); });
  }
  ~GeneratedReplyServer() {
    listener_->cancel_accept();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    std::unique_ptr<socket_t> peer = listener_->accept();
    if (!peer) return;
    WWWconnection c(WWWconnection::kMaxRequestLength);
    c.sock = peer.get();
    c.readLimitSeconds = 120;
    char code[4];
    if (!peer->read_exact(code, sizeof code, 120) || !c.receive()) return;
    // The pieces' acknowledgements stay unread: a byte for each 64 KB.
    const int32_t length = static_cast<int32_t>(shape_.size());
    std::string batch;
    batch.append(reinterpret_cast<const char*>(&length), 4);
    batch += shape_.head;
    for (size_t n = 0; n < shape_.count; ++n) {
      batch += shape_.row;
      if (batch.size() >= (size_t{1} << 20) && !sendAll(*peer, batch)) return;
    }
    batch += shape_.tail;
    if (!sendAll(*peer, batch)) return;
    // Until the client closes.
    while (peer->read_exact(code, 1, 120)) {
    }
  }
  static bool sendAll(socket_t& peer, std::string& bytes) {
    const bool sent = peer.write(bytes.data(), bytes.size());
    bytes.clear();
    return sent;
  }

  ReplyShape shape_;
  std::unique_ptr<win_socket> listener_;
  int port_ = 0;
  std::thread thread_;
};

std::string line(char c) { return std::string(reply_limits::kLineText - 1, c); }
// A quantity as the server writes it, as long as a number text may be.
std::string longAmount() { return "123,456,789,012"; }

template <class Row>
std::string rowBytes(const Row& row) {
  PayloadWriter out;
  writeRow(row, out);
  return out.bytes();
}

std::string ints(std::initializer_list<int32_t> values) {
  PayloadWriter out;
  for (int32_t v : values) out.putInt(v);
  return out.bytes();
}

// A zlib stream of the same row `count` times and the end marker, deflated as
// it is made.
std::string deflatedRows(const std::string& row, size_t count) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  std::string batch, out;
  char piece[1 << 16];
  auto feed = [&](bool last) {
    z.next_in = reinterpret_cast<Bytef*>(batch.data());
    z.avail_in = uInt(batch.size());
    int result = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(piece);
      z.avail_out = sizeof piece;
      result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(piece, sizeof piece - z.avail_out);
    } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
    batch.clear();
  };
  for (size_t n = 0; n < count; ++n) {
    batch += row;
    if (batch.size() >= (size_t{1} << 20)) feed(false);
  }
  batch.push_back('\0');
  feed(true);
  deflateEnd(&z);
  return out;
}

// Every report reader at its cap: the most rows, every text at its bound.
// Each is shown, but for the cross tables: their cap is all a connection takes,
// which a process of 1 GiB cannot hold, so they are refused.
struct CapCase {
  const char* kind;  // the request kind, which names the form's button
  std::function<ReplyShape()> shape;
  size_t rows;       // data rows when shown
  bool shown = true;
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.kind; }

std::string a() { return line('A'); }
std::string b() { return line('B'); }
std::string oidText() { return std::string(reply_limits::kNumberText - 1, '7'); }
constexpr int32_t kWhen = 1767225600;

// The cross tables of the largest chain: as many products as the cap holds.
ReplyShape crossTable() {
  const int32_t nb = int32_t(reply_limits::kMostBranches) + 1;
  std::vector<std::string> titles(size_t(nb) + 5, a()), cells(size_t(nb) + 5, longAmount());
  cells[0] = oidText();
  cells[1] = b();
  std::vector<std::string> footer = cells;
  footer[0] = "ID";
  PayloadWriter head, row, tail;
  head.putInt(nb);
  writeCrossTableRow(titles, head);
  writeCrossTableRow(cells, row);
  writeCrossTableRow(footer, tail);
  tail.putText("");
  ReplyShape shape{head.bytes(), row.bytes(), tail.bytes(), 0};
  shape.count = (kCrossTableReplyLimit - head.size() - tail.size()) / row.size();
  return shape;
}

std::vector<CapCase> capCases() {
  const size_t products = reply_limits::kMostProducts, lines = reply_limits::kMostReportLines;
  const std::string end(1, '\0');
  return {
      {"B_SO",
       [=] {
         return ReplyShape{"", rowBytes(MovementSumRow{oidText().c_str(), a().c_str(), b().c_str(), a().c_str(),
                                                       longAmount().c_str()}),
                           end, products};
       },
       products},
      {"B_NOACTION", [=] { return ReplyShape{"", rowBytes(IdleRow{a().c_str(), b().c_str(), kWhen, 5}), end, products}; },
       products},
      {"B_STOCK",
       [=] { return ReplyShape{"", rowBytes(StockRow{a().c_str(), b().c_str(), 5, a().c_str()}), end, products}; },
       products},
      {"B_PRODUCT",
       [=] { return ReplyShape{"", rowBytes(ProductMovementRow{kWhen, a().c_str(), b().c_str(), 1}), ints({0, 9}), lines}; },
       lines},
      {"SO_PRODUCT",
       [=] {
         const std::string count(reply_limits::kNumberText - 1, '9');
         return ReplyShape{"", rowBytes(GoodsOutDetailRow{kWhen, a().c_str(), b().c_str(), longAmount().c_str()}),
                           ints({0}) + count + end + longAmount() + end, lines};
       },
       lines},
      {"SO_Q", crossTable, crossTable().count, false},
      {"STOCK",
       [=] { return ReplyShape{deflatedRows(rowBytes(AllStockRow{a().c_str(), b().c_str(), 5}), products), "", "", 0}; },
       products},
  };
}

// The child's last word: "shown <rows>" or "refused <message>".
std::string outcomeOf(const std::string& errors) {
  const size_t at = errors.rfind("outcome ");
  if (at == std::string::npos) return "";
  return errors.substr(at + 8, errors.find('\n', at) - at - 8);
}

struct ChildRun {
  int exitCode;
  std::string outcome;
};

ChildRun runInChild(const std::string& kind, int port, const TempDir& dir) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, kChildJob, std::strlen(kChildJob)) != 0) environment.emplace_back(*e);
  }
  environment.push_back(std::string(kChildJob) + "=" + kind + " " + std::to_string(port));
  const std::string errors = dir.file("child_" + kind + ".err");
  ChildProgram child(std::filesystem::read_symlink("/proc/self/exe").string(),
                     {"--gtest_filter=ReportInChild.ShowsOneReport"}, errors, "", environment);
  const int code = child.wait(240);
  return {code, outcomeOf(child.errors())};
}

class ReportAtItsCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(ReportAtItsCap, ShownOrRefusedCleanlyWithinOneGiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit can hold";
#endif
  TempDir dir;
  const CapCase& c = GetParam();
  const ReplyShape shape = c.shape();
  GeneratedReplyServer server(shape);
  const ChildRun run = runInChild(c.kind, server.port(), dir);
  EXPECT_EQ(run.exitCode, 0);
  if (c.shown) {
    EXPECT_EQ(run.outcome, "shown " + std::to_string(c.rows));
  } else {
    EXPECT_EQ(run.outcome, std::string("refused ") + kNoConnectionText);
  }
  RecordProperty("outcome", run.outcome);
  std::printf("%s, %zu bytes: %s\n", c.kind, shape.size(), run.outcome.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReportAtItsCap, ::testing::ValuesIn(capCases()),
                         [](const ::testing::TestParamInfo<CapCase>& info) {
                           std::string name = info.param.kind;
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

TEST(ReportMemory, AHundredThousandProductStockReportIsShown) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit can hold";
#endif
  TempDir dir;
  const std::string row = rowBytes(StockRow{"4710000012345", "P012345", 12, "Product 12345 of the chain"});
  GeneratedReplyServer server(ReplyShape{"", row, std::string(1, '\0'), 100000});
  const ChildRun run = runInChild("B_STOCK", server.port(), dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.outcome, "shown 100000");
}

// One report, run by its form under the address-space limit; the outcome on
// the standard error stream. Only in a child of the tests above.
TEST(ReportInChild, ShowsOneReport) {
  const char* job = std::getenv(kChildJob);
  if (!job) GTEST_SKIP() << "run by the tests above, in a process of its own";
  std::istringstream words(job);
  std::string kind;
  int port = 0;
  words >> kind >> port;
  rlimit limit{kAddressSpace, kAddressSpace};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

  ClientSession session;
  session.setReadLimitSeconds(120);
  ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(port)));
  forms::ScriptedResponder responder;
  const BranchDirectory branches({{7, "North"}});
  std::unique_ptr<ReportFormBase> form;
  if (kind.rfind("B_", 0) == 0 && kind != "B_PRODUCT") {
    auto branch = std::make_unique<TBranchReportForm>(nullptr);
    branch->setBranches(branches);
    branch->branch->setItemIndex(0);
    branch->connection = &session;
    branch->show();
    if (kind == "B_SO") branch->soAmountButtonClick();
    if (kind == "B_PO") branch->poReportClick();
    if (kind == "B_STOCK") branch->stockReportClick();
    if (kind == "B_LACK") branch->lackProductReportClick();
    if (kind == "B_NOACTION") {
      responder.add([](forms::Form& f) { forms::pressKey(&f, Qt::Key_F4); });  // the date offered
      responder.answerWithResult(1);
      branch->noActionButtonClick();
    } else {
      responder.answerWithResult(1);
    }
    form = std::move(branch);
  } else if (kind == "B_PRODUCT") {
    auto movement = std::make_unique<TProductReportForm>(nullptr);
    movement->setBranches(branches);
    movement->branch->setItemIndex(0);
    movement->connection = &session;
    movement->productOid = 9;
    movement->show();
    responder.answerWithResult(1);
    movement->queryButtonClick();
    form = std::move(movement);
  } else if (kind == "SO_PRODUCT") {
    auto detail = std::make_unique<TDetailReportForm>(nullptr);
    detail->show();
    responder.answerWithResult(1);
    auto table = requestGoodsOutDetail(session, 0, 0, "North", "9");
    if (table) {
      detail->fill(std::move(*table));
    } else {
      ShowMessageBox(big5(kNoConnectionText), detail.get());
    }
    form = std::move(detail);
  } else {
    auto summary = std::make_unique<TReportForm>(nullptr);
    summary->connection = &session;
    summary->show();
    responder.answerWithResult(1);
    if (kind == "SO_Q") summary->soQuantityReportClick();
    if (kind == "PO_Q") summary->poButtonClick();
    if (kind == "STOCK") summary->stockReportClick();
    form = std::move(summary);
  }
  QApplication::processEvents();  // the grid painted
  const auto& messages = responder.shown();
  const bool refused = !messages.empty() && !messages.back().labels.empty() &&
                       messages.back().labels[0] == big5(kNoConnectionText);
  if (refused) {
    // What the form showed before stays: nothing.
    EXPECT_EQ(form->table().dataRowCount(), 0);
    std::fprintf(stderr, "outcome refused %s\n", kNoConnectionText);
  } else {
    std::fprintf(stderr, "outcome shown %d\n", form->table().dataRowCount());
  }
}

}  // namespace
}  // namespace varnel::test
