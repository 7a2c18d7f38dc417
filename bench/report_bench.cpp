// Times every report kind on 100,000 products, 20 branches and 1,000,000
// document lines over two years, for one month and for the whole period: the
// server's handler, then the report form offscreen reading that reply and
// filling its grid (the form shown), and one title click on the quantity
// column. One product has about 5,000 movements at the timed branch in the
// timed month.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QByteArray>
#include <QHeaderView>

#include "channel/connection.h"
#include "client/requests/report_request.h"
#include "client/session/client_session.h"
#include "protocol/report_kinds.h"
#include "client/forms/client_globals.h"
#include "platform/date_text.h"
#include "platform/forms/dialog_helpers.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/detail_report_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/models/report_dates.h"
#include "client/requests/report_replies.h"
#include "client/reports/summary_report_form.h"
#include "platform/forms/application.h"
#include "platform/forms/test_support.h"
#include "support/canned_reply_server.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "records/documents.h"
#include "server/operations/exchange.h"
#include "server/operations/report_kinds.h"
#include "server/operations/server_records.h"

using namespace varnel;

namespace {

constexpr int kProducts = 100000, kBranches = 20, kLines = 1000000, kLinesPerDoc = 10;
constexpr int32_t kStart = 1735732800;  // 2025-01-01 12:00 UTC
constexpr int32_t kSpan = 2 * 365 * 86400;
// A deque, unlike a vector, never moves its existing strings on push_back, so the c_str() pointers
// handed to records stay valid while more texts are added.
std::deque<std::string> texts;  // stable: records point at them until committed

// Packs each value as its 4 raw bytes in host order, so ints({b, from, to}) is a 12-byte parameter
// block for an Exchange.
std::string ints(std::initializer_list<int32_t> values) {
  std::string s;
  for (int32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

// Records keep their own object id, as the insert request stores them.
template <class T>
void setOid(int32_t oid) {
  // Reopens the record just inserted by its object id and copies that id into its own oid field;
  // it is called right after insert, before the next commit.
  dbCursor<T> cursor(dbCursorForUpdate);
  cursor.at(dbReference<T>(oid_t(oid)));
  cursor->oid = oid;
  cursor.update();
}

// Wall-clock seconds from start to now on the monotonic clock, as a fraction.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The client side of one report: which form, which button, which column a
// person would sort by (-1: the report does not sort).
struct ClientRun {
  std::function<void()> click;
  varnel::ReportFormBase* form;
  // A value of -1 makes timeClient skip the title click and report a sort time of -1.
  int sortColumn;
};

// Fill and sort times of one reply on a shown form, from the request on; the
// reply comes over loopback from a server that replays it.
void timeClient(const std::string& reply, const ClientRun& run, double& fill, double& sort) {
  // Each call builds a fresh replaying server and session, so every timed run starts on a new
  // loopback connection whatever came before.
  varnel::test::CannedReplyServer server(reply);
  varnel::ClientSession session;
  session.connect(server.address());
  // The form's request goes out on this session, so it must be set before the click.
  run.form->connection = &session;
  auto start = std::chrono::steady_clock::now();
  // The click sends the request and fills the grid from the reply; processEvents then runs the
  // pending paint, so fill includes drawing.
  run.click();
  QApplication::processEvents();  // the grid painted
  fill = secondsSince(start);
  // -1 tells the caller to print "-" in the sort column.
  sort = -1;
  if (run.sortColumn < 0) return;
  start = std::chrono::steady_clock::now();
  // Emitting the header's signal directly stands in for a mouse click on that column title.
  emit run.form->grid->horizontalHeader()->sectionClicked(run.sortColumn);
  QApplication::processEvents();
  sort = secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the Application is built, so Qt picks the offscreen platform and needs no display.
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  varnel::forms::Application app(argc, argv);
  // A fresh directory on every run; the database opened by relative name "bench" is created there
  // once it is the current path.
  auto dir = std::filesystem::temp_directory_path() / "varnel_report_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  registerServerTables();
  tarvoDatabase db;
  if (!db.open("bench")) return 1;
  // t0 times the whole fill: branches, products, documents and the busy product.
  auto t0 = std::chrono::steady_clock::now();
  std::vector<int32_t> branches, products;
  for (int i = 0; i < kBranches; i++) {
    texts.push_back("Branch" + std::to_string(i));
    Branch b;
    b.name = texts.back().c_str();
    // All branches share the same one-letter po, so and shift texts.
    b.po = b.so = b.shift = "B";
    // insert gives the object id; setOid then stores it inside the record itself.
    branches.push_back(int32_t(insert(b).getOid()));
    setOid<Branch>(branches.back());
  }
  ProductCategory cat;
  cat.name = "cat";
  dbReference<ProductCategory> catRef = insert(cat);
  db.commit();
  // A fixed seed of 7 builds the same names, quantities and document mix on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < kProducts; i++) {
    Product p;
    // Names come from random numbers up to 999,999, so name order differs from insertion order and
    // two products may share a name.
    std::string name = "Product " + std::to_string(rng() % 1000000);
    p.name = name.c_str();
    p.id = name.c_str();
    // Every product has a barcode: the stock and shortage replies end at an empty one.
    texts.push_back(std::string(1, '0') + std::to_string(4710000000000LL + i));
    p.barcode = texts.back().c_str();
    p.category = catRef;
    // Total quantity falls in -5..44, so some products start below zero.
    p.quantity = int32_t(rng() % 50) - 5;
    for (int32_t b : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(b));
      // Per-branch quantity falls in -2..17 and bound in 0..9, giving shortage rows at every
      // branch.
      line.quantity = int32_t(rng() % 20) - 2;
      line.bound = int32_t(rng() % 10);
      p.branchInfos.append(insert(line));
    }
    products.push_back(int32_t(insert(p).getOid()));
    setOid<Product>(products.back());
    // Commits at products 0, 5000, …, 95000; the commit after the loop takes the rest.
    if (i % 5000 == 0) db.commit();
  }
  db.commit();
  for (int d = 0; d < kLines / kLinesPerDoc; d++) {
    // 100,000 documents spread evenly over the span, about 630 s apart; the product d*kSpan
    // reaches about 6.3e12, hence the 64-bit multiply before dividing.
    int32_t when = kStart + int32_t(uint64_t(d) * kSpan / (kLines / kLinesPerDoc));
    // kind 0-4 makes a goods-out document, 5-7 goods in, and 8-9 a transfer.
    int kind = d % 10;  // 5 goods out, 3 goods in, 2 transfers in every ten
    dbReference<Branch> branch(oid_t(branches[rng() % kBranches]));
    // Generic so one body fills SItem, PItem and ShItem alike: a random product and a quantity of
    // 1..9.
    auto lineRef = [&](auto item) {
      item.product = dbReference<Product>(oid_t(products[rng() % kProducts]));
      item.quantity = int32_t(rng() % 9) + 1;
      return insert(item);
    };
    if (kind < 5) {
      SO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      // Cancels one goods-out document in 97, e.g. d = 0 and d = 970, since only d % 10 < 5
      // reaches here.
      doc.cancel = d % 97 == 0;
      for (int k = 0; k < kLinesPerDoc; k++) doc.items.append(lineRef(SItem()));
      insert(doc);
    } else if (kind < 8) {
      PO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      for (int k = 0; k < kLinesPerDoc; k++) doc.pItems.append(lineRef(PItem()));
      insert(doc);
    } else {
      Shift doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.from = branch;
      // The receiving branch is drawn on its own, so it may equal the sending one.
      doc.to = dbReference<Branch>(oid_t(branches[rng() % kBranches]));
      for (int k = 0; k < kLinesPerDoc; k++) doc.items.append(lineRef(ShItem()));
      insert(doc);
    }
    if (d % 2000 == 0) db.commit();
  }
  db.commit();
  // The timed branch is the fourth one inserted and the timed product the one at index 1234.
  const int32_t b = branches[3], p = products[1234];
  // The month starts 400 days after kStart; monthTo is 30 days later minus one second, an
  // inclusive end.
  const int32_t monthFrom = kStart + 400 * 86400, monthTo = monthFrom + 30 * 86400 - 1;
  // One busy product: about 5,000 movements at the timed branch in the timed
  // month, goods out and goods in by turns.
  for (int k = 0; k < 5000; k++) {
    // Keeps every movement 60 s inside the month: k = 4999 gives 60 + 2,591,361 s, below the
    // month's 2,591,999 s.
    int32_t when = monthFrom + 60 + int32_t(uint64_t(k) * (30 * 86400 - 120) / 5000);
    dbReference<Branch> branch{oid_t(b)};
    // Even k makes goods out and odd k goods in, 2,500 of each.
    if (k % 2 == 0) {
      SO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      SItem item;
      item.product = dbReference<Product>(oid_t(p));
      item.quantity = int32_t(rng() % 9) + 1;
      doc.items.append(insert(item));
      insert(doc);
    } else {
      PO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      PItem item;
      item.product = dbReference<Product>(oid_t(p));
      item.quantity = int32_t(rng() % 9) + 1;
      doc.pItems.append(insert(item));
      insert(doc);
    }
    if (k % 1000 == 0) db.commit();
  }
  db.commit();
  double fill = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("filled in %.1f s\n", fill);

  // One day beyond each end, so the whole-period pass covers every document.
  const int32_t allFrom = kStart - 86400, allTo = kStart + kSpan + 86400;
  // The name is also the key into the client map; an empty all string means the report runs for
  // the month pass only.
  struct Run {
    std::string name;
    std::function<void(Exchange&)> run;
    std::string month, all;
  };
  // One name order, captured by reference and shared by every movement and cross-table run.
  ProductNameOrder byName(db);
  std::vector<Run> runs = {
      {"B_SO", [&db, &byName](Exchange& x) { reports::branchMovement<SO>(db, byName, x); }, ints({b, monthFrom, monthTo}),
       ints({b, allFrom, allTo})},
      {"B_PO", [&db, &byName](Exchange& x) { reports::branchMovement<PO>(db, byName, x); }, ints({b, monthFrom, monthTo}),
       ints({b, allFrom, allTo})},
      {"B_STOCK", reports::branchStock, ints({b}), ""},
      {"B_LACK", reports::branchShortage, ints({b}), ""},
      {"B_NOACTION", [](Exchange& x) { reports::branchWithoutMovement(x, false); }, ints({b, monthFrom}), ""},
      {"B_NOSALE", [](Exchange& x) { reports::branchWithoutMovement(x, true); }, ints({b, monthFrom}), ""},
      {"B_PRODUCT", reports::productMovement, ints({p, b, monthFrom, monthTo}), ints({p, b, allFrom, allTo})},
      {"PO_Q", [&db, &byName](Exchange& x) { reports::crossTable<PO>(db, byName, x); }, ints({monthFrom, monthTo}), ints({allFrom, allTo})},
      {"SO_Q", [&db, &byName](Exchange& x) { reports::crossTable<SO>(db, byName, x); }, ints({monthFrom, monthTo}), ints({allFrom, allTo})},
      {"SO_PRODUCT", reports::goodsOutDetail,
       ints({monthFrom, monthTo}) + "Branch3" + std::string(1, '\0') + std::to_string(p) + std::string(1, '\0'),
       ints({allFrom, allTo}) + "Branch3" + std::string(1, '\0') + std::to_string(p) + std::string(1, '\0')},
      {"STOCK", [&db](Exchange& x) { reports::allStock(db, x); }, "", ""},
  };
  // The forms, shown offscreen as a person would see them.
  auto branchForm = std::make_unique<TBranchReportForm>(nullptr);
  // A one-entry branch list, so index 0 selects the timed branch under the name the detail
  // parameters use.
  branchForm->setBranches(BranchDirectory({{b, "Branch3"}}));
  branchForm->branch->setItemIndex(0);
  branchForm->fromDate->setValue(monthFrom);
  branchForm->toDate->setValue(monthTo);
  branchForm->resize(1200, 800);
  branchForm->show();
  auto summaryForm = std::make_unique<TReportForm>(nullptr);
  summaryForm->fromDate->setValue(monthFrom);
  summaryForm->toDate->setValue(monthTo);
  summaryForm->resize(1200, 800);
  summaryForm->show();
  auto moveForm = std::make_unique<TProductReportForm>(nullptr);
  moveForm->setBranches(BranchDirectory({{b, "Branch3"}}));
  moveForm->branch->setItemIndex(0);
  // The product form asks about this product without a product picker.
  moveForm->productOid = p;
  moveForm->resize(1200, 800);
  moveForm->show();
  auto detailForm = std::make_unique<TDetailReportForm>(nullptr);
  detailForm->resize(1200, 800);
  detailForm->show();
  forms::ScriptedResponder responder;  // answers the no-movement date question
  // Report kinds with no entry here, such as B_NOSALE, are timed on the server only and print "-"
  // for fill, sort and total.
  std::map<std::string, ClientRun> client = {
      {"B_SO", {[&] { branchForm->soAmountButtonClick(); }, branchForm.get(), 4}},
      {"B_PO", {[&] { branchForm->poReportClick(); }, branchForm.get(), -1}},
      {"B_STOCK", {[&] { branchForm->stockReportClick(); }, branchForm.get(), 2}},
      {"B_LACK", {[&] { branchForm->lackProductReportClick(); }, branchForm.get(), 2}},
      {"B_NOACTION",
       {[&] {
          // Queued before the click, so the date question the button opens is answered with the
          // month's start and closed with F4.
          responder.add([&](forms::Form& f) {
            static_cast<TInputForm&>(f).inputText->setText(shortDateText(monthFrom));
            forms::pressKey(&f, Qt::Key_F4);
          });
          branchForm->noActionButtonClick();
        },
        branchForm.get(), 3}},
      {"B_PRODUCT", {[&] { moveForm->queryButtonClick(); }, moveForm.get(), -1}},
      {"PO_Q", {[&] { summaryForm->poButtonClick(); }, summaryForm.get(), 2}},
      {"SO_Q", {[&] { summaryForm->soQuantityReportClick(); }, summaryForm.get(), 2}},
      {"SO_PRODUCT",
       {[&] {
          // The arguments are left empty because the replaying server sends the same reply
          // whatever is asked.
          auto table = requestGoodsOutDetail(*detailForm->connection, 0, 0, "", "");
          if (table) detailForm->fill(*table);
        },
        detailForm.get(), 3}},
      {"STOCK", {[&] { summaryForm->stockReportClick(); }, summaryForm.get(), 2}},
  };

  std::printf("%-11s %-6s %8s %11s %8s %8s %8s\n", "kind", "period", "server", "reply bytes", "fill", "sort",
              "total");
  for (const Run& r : runs) {
    // Pass 0 uses the month's parameters and pass 1 those of the whole period.
    for (int pass = 0; pass < 2; pass++) {
      const std::string& params = pass == 0 ? r.month : r.all;
      // Reports without whole-period parameters, like stock and shortage, skip pass 1.
      if (pass == 1 && params.empty()) continue;
      Exchange x(params);
      auto start = std::chrono::steady_clock::now();
      // The lock and commit bracket the handler as one transaction, and the server time includes
      // the commit.
      db.lock();
      r.run(x);
      db.commit();
      double server = secondsSince(start);
      // The handler's reply bytes, replayed unchanged to the form by timeClient.
      std::string reply(x.out.data(), x.out.size());
      const char* period = pass == 0 ? "month" : "all";
      auto found = client.find(r.name);
      if (found == client.end()) {
        std::printf("%-11s %-6s %8.3f %11zu %8s %8s %8s\n", r.name.c_str(), period, server, reply.size(), "-", "-",
                    "-");
        continue;
      }
      // The product form's own date fields follow the pass, so its request matches the period
      // being timed.
      if (r.name == "B_PRODUCT" || r.name == "SO_PRODUCT") {
        moveForm->fromDate->setValue(pass == 0 ? monthFrom : allFrom);
        moveForm->toDate->setValue(pass == 0 ? monthTo : allTo);
      }
      double fillTime = 0, sortTime = 0;
      timeClient(reply, found->second, fillTime, sortTime);
      // Stays "-" when the report has no sort column.
      char sortText[16] = "-";
      if (sortTime >= 0) std::snprintf(sortText, sizeof sortText, "%8.3f", sortTime);
      // Total is server plus fill time; the row count shows how many rows the form's grid holds
      // after filling.
      std::printf("%-11s %-6s %8.3f %11zu %8.3f %8s %8.3f   (%d rows)\n", r.name.c_str(), period, server,
                  reply.size(), fillTime, sortText, server + fillTime, found->second.form->grid->rowCount());
    }
  }
  db.close();
  // Leaves the directory before removing it, since it is still the working directory.
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
