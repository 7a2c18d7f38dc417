#pragma once
// A running server with documents on known dates for the report tests. The
// documents go in through the insert request as a client sends them; only
// their dates (the server stamps the current time) and, for voided ones, the
// cancel flag are then set directly in the database.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection_records.h"
#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "running_server.h"

namespace varnel::test {

// An expected reply payload, written field by field as the wire carries it.
struct Wire {
  std::string bytes;
  Wire& i(int32_t v) {
    for (int k = 0; k < 4; k++) bytes.push_back(char((uint32_t(v) >> (8 * k)) & 0xFF));
    return *this;
  }
  Wire& t(const std::string& text) {
    bytes += text;
    bytes.push_back('\0');
    return *this;
  }
  Wire& u(const char* utf8) { return t(big5(utf8)); }  // a Chinese text of the system
};

// Noon of day n of the scenario's calendar.
constexpr int32_t day(int n) { return 1767225600 + n * 86400 + 12 * 3600; }

class ReportScenario : public RunningServer {
 protected:
  struct Item {
    int32_t product, quantity;
  };

  void SetUp() override {
    RunningServer::SetUp();
    a = addBranch("North", "X");
    b = addBranch("South", "X");
    prefixes(a, "NP", "NS", "NT");
    prefixes(b, "SP", "SS", "ST");
    admin = loggedIn("ADMIN", "QUILT");
    inspect([&] {
      dbCursor<Employee> employees(dbCursorForUpdate);
      dbQuery query("id='ADMIN'");
      ASSERT_EQ(employees.selectWith(query), 1);
      adminName = employees->name;
    });
  }

  // Sends request 10 with the kind and int parameters; the whole reply
  // payload, or "<no reply>".
  std::string report(const std::string& kind, const std::vector<int32_t>& ints,
                     const std::vector<std::string>& texts = {}) {
    admin->c.reset();
    admin->c.putString(kind.c_str());
    for (int32_t v : ints) admin->c.putInt(v);
    for (const std::string& t : texts) admin->c.putString(t.c_str());
    if (!admin->call(10)) return "<no reply>";
    return std::string(admin->c.recvBuf.get(), admin->c.recvLength);
  }

  int32_t goodsIn(int32_t branch, const std::vector<Item>& items, int32_t when, bool voided = false) {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(branch));
    return dated<PO>(send("PO", doc, items), when, voided);
  }
  int32_t goodsOut(int32_t branch, const std::vector<Item>& items, int32_t when, bool voided = false) {
    SO doc;
    doc.branch = dbReference<Branch>(oid_t(branch));
    return dated<SO>(send("SO", doc, items), when, voided);
  }
  int32_t transfer(int32_t from, int32_t to, const std::vector<Item>& items, int32_t when, bool voided = false) {
    Shift doc;
    doc.from = dbReference<Branch>(oid_t(from));
    doc.to = dbReference<Branch>(oid_t(to));
    return dated<Shift>(send("Shift", doc, items), when, voided);
  }
  int32_t correction(int32_t branch, int32_t product, int32_t quantity, int32_t when, bool voided = false) {
    Stock s;
    s.branch = dbReference<Branch>(oid_t(branch));
    s.product = dbReference<Product>(oid_t(product));
    s.quantity = quantity;
    s.transDate = dbDateTime(time_t(when));
    admin->c.reset();
    admin->c.putString("Stock");
    putRecord(admin->c, s);
    EXPECT_TRUE(admin->call(6));
    int32_t oid = admin->c.getInt();
    EXPECT_GT(oid, 0);
    return dated<Stock>(oid, when, voided);
  }

  int32_t a = 0, b = 0;
  std::string adminName;
  std::unique_ptr<TestClient> admin;

 private:
  void prefixes(int32_t branch, const char* po, const char* so, const char* shift) {
    seed([&] {
      tarvoCursor<Branch> cursor(dbCursorForUpdate);
      Branch* record = cursor.at(dbReference<Branch>(oid_t(branch)));
      ASSERT_NE(record, nullptr);
      record->po = po;
      record->so = so;
      record->shift = shift;
      cursor.update();
    });
  }

  template <class Doc>
  int32_t send(const char* kind, const Doc& doc, const std::vector<Item>& items) {
    admin->c.reset();
    admin->c.putString(kind);
    putRecord(admin->c, doc);
    admin->c.putInt(int32_t(items.size()));
    for (const Item& item : items) {
      admin->c.putInt(item.product);
      admin->c.putInt(item.quantity);
    }
    EXPECT_TRUE(admin->call(6));
    int32_t oid = admin->c.getInt();
    EXPECT_GT(oid, 0) << kind << " refused";
    return oid;
  }

  template <class Doc>
  int32_t dated(int32_t oid, int32_t when, bool voided) {
    seed([&] {
      tarvoCursor<Doc> cursor(dbCursorForUpdate);
      Doc* doc = cursor.at(dbReference<Doc>(oid_t(oid)));
      ASSERT_NE(doc, nullptr);
      doc->transDate = dbDateTime(time_t(when));
      doc->cancel = voided;
      cursor.update();
    });
    return oid;
  }
};

}  // namespace varnel::test
