#pragma once
// A running server with two branches, a category, two products, the
// administrator logged in and a second employee: the common ground of the
// get, list, update and delete tests, with helpers that seed messages and
// documents straight into the database and send the record requests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "connection_records.h"
#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "records/emp_msg.h"
#include "records/record_tables.h"
#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {

class RecordRequests : public RunningServer {
 protected:
  void SetUp() override {
    RunningServer::SetUp();
    a = addBranch("A", "PA", 11);
    b = addBranch("B", "PB", 21);
    category = addCategory("cat", "101");
    p = addProduct("1001", category, 7, {{a, 4, 2}, {b, 3, 9}}, "111", "Widget");
    q = addProduct("1002", category, 10, {{a, 5, 1}, {b, 5, 1}}, "222", "Gadget");
    other = addEmployee("OTHER", hashPassword("pw"), 1, 0, 0, "Other");
    admin = loggedIn("ADMIN", "QUILT");
    inspect([&] {
      dbCursor<Employee> employees(dbCursorForUpdate);
      dbQuery query("id='ADMIN'");
      ASSERT_EQ(employees.selectWith(query), 1);
      adminOid = int32_t(employees.currentId());
    });
  }

  // Stores a message with the given stamp; returns its oid.
  int32_t addMessage(int32_t from, int32_t to, int32_t stamp, const std::string& text = "hello") {
    keep.push_back(text);
    const char* body = keep.back().c_str();
    int32_t oid = 0;
    seed([&] {
      EmpMsg m;
      m.from = dbReference<Employee>(oid_t(from));
      m.to = dbReference<Employee>(oid_t(to));
      m.transDate = dbDateTime(time_t(stamp));
      m.message = body;
      oid = int32_t(insert(m).getOid());
      tarvoCursor<EmpMsg> cursor(dbCursorForUpdate);
      cursor.at(dbReference<EmpMsg>(oid_t(oid)))->oid = oid;
      cursor.update();
    });
    return oid;
  }

  void setMessageDate(int32_t employee, int32_t stamp) {
    seed([&] {
      tarvoCursor<Employee> cursor(dbCursorForUpdate);
      cursor.at(dbReference<Employee>(oid_t(employee)))->messageDate = dbDateTime(time_t(stamp));
      cursor.update();
    });
  }

  // A text of n bytes that no other text of this test has.
  std::string uniqueText(size_t n) {
    std::string text = "T" + std::to_string(++textsMade) + "-";
    text.resize(n, 'x');
    return text;
  }
  // The text, kept as long as the test runs (a record's text points at it).
  const char* kept(std::string text) {
    keep.push_back(std::move(text));
    return keep.back().c_str();
  }

  // The first int32 of a reply (an object id or a status), and the text a
  // refusal (-2) carries, if any.
  struct Answer {
    int32_t first = 0;
    std::string text;
  };
  // Sends the request's bytes with `code` on the client's connection.
  static Answer exchange(TestClient& client, int32_t code, const PayloadWriter& request) {
    client.c.reset();
    client.c.append(request.data(), request.size());
    Answer answer;
    EXPECT_TRUE(client.call(code));
    PayloadReader in(client.c.receivedPayload());
    answer.first = in.getInt();
    if (answer.first == -2 && in.remaining() > 0) answer.text = in.getText();
    return answer;
  }

  // Starts a request of `code` with its kind; write the rest to client.c.
  static void begin(TestClient& client, const char* kind) {
    client.c.reset();
    client.c.putString(kind);
  }
  static bool atEnd(TestClient& client) { return client.c.recvPos == client.c.recvLength; }

  // Insert request 6 for a document with items; returns the document's oid.
  template <class Doc>
  int32_t insertDocument(TestClient& client, const char* kind, const Doc& doc,
                         const std::vector<std::pair<int32_t, int32_t>>& items) {
    begin(client, kind);
    putRecord(client.c, doc);
    client.c.putInt(int32_t(items.size()));
    for (auto [product, quantity] : items) {
      client.c.putInt(product);
      client.c.putInt(quantity);
    }
    EXPECT_TRUE(client.call(6));
    return client.c.getInt();
  }
  // Insert request 6 for a category of that id and name; its oid, or 0 when no reply came.
  int32_t insertCategory(TestClient& client, const char* name) {
    begin(client, "ProductCategory");
    ProductCategory category;
    category.id = category.name = name;
    putRecord(client.c, category);
    return client.call(6) ? client.c.getInt() : 0;
  }
  int32_t insertGoodsIn(int32_t branch, const std::vector<std::pair<int32_t, int32_t>>& items) {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(branch));
    return insertDocument(*admin, "PO", doc, items);
  }
  int32_t insertGoodsOut(int32_t branch, const std::vector<std::pair<int32_t, int32_t>>& items) {
    SO doc;
    doc.branch = dbReference<Branch>(oid_t(branch));
    return insertDocument(*admin, "SO", doc, items);
  }
  int32_t insertTransfer(int32_t from, int32_t to, const std::vector<std::pair<int32_t, int32_t>>& items) {
    Shift doc;
    doc.from = dbReference<Branch>(oid_t(from));
    doc.to = dbReference<Branch>(oid_t(to));
    return insertDocument(*admin, "Shift", doc, items);
  }
  int32_t insertCorrection(int32_t product, int32_t branch, int32_t quantity) {
    Stock s;
    s.product = dbReference<Product>(oid_t(product));
    s.branch = dbReference<Branch>(oid_t(branch));
    s.quantity = quantity;
    s.transDate = dbDateTime::current();
    begin(*admin, "Stock");
    putRecord(admin->c, s);
    EXPECT_TRUE(admin->call(6));
    return admin->c.getInt();
  }

  // Every line's quantity, then the total, of each product.
  std::vector<int32_t> stockFigures() {
    std::vector<int32_t> out;
    for (int32_t product : {p, q}) {
      for (const Line& line : productLines(product)) out.push_back(line.quantity);
      out.push_back(productTotal(product));
    }
    return out;
  }

  int32_t a = 0, b = 0, category = 0, p = 0, q = 0, other = 0, adminOid = 0;
  std::unique_ptr<TestClient> admin;

 private:
  int textsMade = 0;  // see uniqueText
};

}  // namespace varnel::test
