// What showing a report costs the client in memory: the branch stock report
// of the report form, shown offscreen, for
//   - a 16 MB reply of short rows (13-digit barcode, short code and name),
//   - the 100,000-product report of a real chain (rows of about 50 bytes),
//   - a reply at the stock report's cap, every text at its bound
//     (argument 2: the cap in bytes; the form's own cap when not given),
//   - a 16 MB reply of the shortest rows a stock reply can hold (8 bytes),
//   - the most products of reply_limits.h in those shortest rows,
// each followed by one title click on the quantity column. Argument 1 names
// one of them ("short", "products", "cap", "shortest", "mostrows"); without it, each
// runs in a process of its own. Each reply comes from a server process
// forked for it, so the figures are the client's alone: resident size
// before, the peak while the reply is read and shown, the resident size
// after it is shown, and the peak of the sort.
//
// The client runs under an address-space limit (argument 3, GiB; 6 when not
// given), so a client that would take the machine's memory ends in a refusal
// that the run reports instead.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QHeaderView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/process_status.h"
#include "channel/connection.h"
#include "channel/socket.h"
#include "client/reports/branch_report_form.h"
#include "client/requests/report_request.h"
#include "client/session/client_session.h"
#include "platform/forms/application.h"
#include "platform/forms/test_support.h"
#include "client/requests/reply_limits.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"

using namespace varnel;

namespace {

// This process's own figures.
long statusKb(const char* field) { return bench::statusKb(getpid(), field); }
void resetPeak() { bench::resetPeak(getpid()); }

double mb(long kb) { return kb / 1024.0; }

// A stock reply of rows made by row(i) until it holds `bytes` (or `rows` rows).
std::string stockReply(size_t bytes, size_t rows, const std::function<StockRow(size_t, std::string&,
                                                                                std::string&, std::string&)>& row) {
  PayloadWriter out;
  std::string barcode, id, name;
  for (size_t i = 0; i < rows; ++i) {
    StockRow r = row(i, barcode, id, name);
    const size_t size = barcode.size() + id.size() + name.size() + 3 + 4;
    if (out.size() + size + 1 > bytes) break;
    writeRow(r, out);
  }
  writeEndMarker(out);
  return out.bytes();
}

// Serves one report reply to the one client that connects, from a process of
// its own; the reply is made there too.
class ForkedServer {
 public:
  explicit ForkedServer(const std::function<std::string()>& makeReply) {
    win_socket listener("127.0.0.1:0");
    listener.open(1);
    port_ = listener.get_local_port();
    pid_ = fork();
    if (pid_ == 0) {
      std::string reply = makeReply();
      std::unique_ptr<socket_t> peer = listener.accept();
      if (peer) {
        WWWconnection c(WWWconnection::kMaxRequestLength);
        c.sock = peer.get();
        c.readLimitSeconds = 60;
        char code[4];
        while (peer->read_exact(code, sizeof code, 60) && c.receive()) {
          c.reset();
          c.append(reply.data(), reply.size());
          if (!c.flush()) break;
        }
      }
      _exit(0);
    }
  }
  ~ForkedServer() {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

void measure(const char* name, const std::function<std::string()>& makeReply) {
  ForkedServer server(makeReply);
  ClientSession session;
  session.setReadLimitSeconds(600);
  if (!session.connect(server.address())) {
    std::printf("%-34s no connection\n", name);
    return;
  }
  auto form = std::make_unique<TBranchReportForm>(nullptr);
  form->connection = &session;
  form->setBranches(BranchDirectory({{7, "North"}}));
  form->branch->setItemIndex(0);
  form->resize(1200, 800);
  form->show();
  QApplication::processEvents();
  forms::ScriptedResponder responder;  // a refusal's message box
  responder.answerWithResult(1);

  const long before = statusKb("VmRSS:");
  resetPeak();
  form->stockReportClick();
  QApplication::processEvents();  // the grid painted
  const long shownPeak = statusKb("VmHWM:");
  const long shown = statusKb("VmRSS:");
  const int rows = form->grid->rowCount() - 2;
  std::string outcome = responder.shown().empty() ? std::to_string(rows) + " rows" : "refused";
  long sortPeak = -1;
  if (responder.shown().empty() && rows > 1) {
    resetPeak();
    emit form->grid->horizontalHeader()->sectionClicked(2);
    QApplication::processEvents();
    sortPeak = statusKb("VmHWM:");
  }
  char sorted[32] = "      -";
  if (sortPeak >= 0) std::snprintf(sorted, sizeof sorted, "%7.1f", mb(sortPeak));
  std::printf("%-34s %-14s before %7.1f MB  peak %7.1f MB  shown %7.1f MB  sort peak %s MB\n", name,
              outcome.c_str(), mb(before), mb(shownPeak), mb(shown), sorted);
  form.reset();
  session.dropSocket();
}

// A stock row as short as a row can be: a one-digit barcode, no id, no name.
StockRow shortestStockRow(size_t i, std::string& barcode, std::string& id, std::string& name) {
  barcode = std::to_string(i % 10);
  id.clear();
  name.clear();
  return StockRow{barcode.c_str(), id.c_str(), int32_t(i % 50), name.c_str()};
}

}  // namespace

// Each report is measured in a process of its own, so none inherits what
// another left in the allocator.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  const std::string which = argc > 1 ? argv[1] : "";
  const std::string cap = argc > 2 ? argv[2] : std::to_string(kStockReplyLimit);
  const std::string limitGiB = argc > 3 ? argv[3] : "6";
  if (which.empty()) {
    for (const char* report : {"short", "shortest", "mostrows", "products", "cap"}) {
      const std::string command = std::string("'") + argv[0] + "' " + report + " " + cap + " " + limitGiB;
      if (std::system(command.c_str()) != 0) std::printf("%s: the measuring process failed\n", report);
    }
    return 0;
  }
  const unsigned long long limit = std::strtoull(limitGiB.c_str(), nullptr, 10) << 30;
  rlimit addressSpace{limit, limit};
  setrlimit(RLIMIT_AS, &addressSpace);
  forms::Application app(argc, argv);

  if (which == "short") {
    measure("16 MB of short stock rows", [] {
      return stockReply(size_t{16} << 20, SIZE_MAX, [](size_t i, std::string& barcode, std::string& id,
                                                         std::string& name) {
        barcode = std::to_string(4710000000000ULL + i);
        id = "P" + std::to_string(i);
        name = "Item " + std::to_string(i);
        return StockRow{barcode.c_str(), id.c_str(), int32_t(i % 50), name.c_str()};
      });
    });
  } else if (which == "shortest") {
    measure("16 MB of the shortest stock rows", [] {
      return stockReply(size_t{16} << 20, SIZE_MAX, shortestStockRow);
    });
  } else if (which == "mostrows") {
    measure("the most products, shortest rows", [] {
      return stockReply(SIZE_MAX, reply_limits::kMostProducts, shortestStockRow);
    });
  } else if (which == "products") {
    measure("100,000 products", [] {
      return stockReply(SIZE_MAX, 100000, [](size_t i, std::string& barcode, std::string& id, std::string& name) {
        barcode = std::to_string(4710000000000ULL + i);
        id = "P" + std::to_string(100000 + i);
        name = "Product " + std::to_string(i) + " of the chain";
        return StockRow{barcode.c_str(), id.c_str(), int32_t(i % 50), name.c_str()};
      });
    });
  } else if (which == "cap") {
    const size_t bytes = std::strtoull(cap.c_str(), nullptr, 10);
    const std::string name = "at the cap (" + std::to_string(bytes >> 20) + " MiB)";
    measure(name.c_str(), [bytes] {
      const size_t bound = reply_limits::kLineText - 1;
      return stockReply(bytes, SIZE_MAX, [bound](size_t i, std::string& barcode, std::string& id,
                                                 std::string& name) {
        barcode = std::to_string(i);
        barcode.resize(bound, 'B');
        id = std::string(bound, 'P');
        name = std::string(bound, 'N');
        return StockRow{barcode.c_str(), id.c_str(), int32_t(i % 50), name.c_str()};
      });
    });
  }
  return 0;
}
