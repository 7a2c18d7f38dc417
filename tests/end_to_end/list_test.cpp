// The paged list request end to end: paging, the row layout and order of
// every kind, the confined filter and the private message list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_fixture.h"

namespace varnel::test {
namespace {

using Row = std::vector<std::string>;  // every field as text (ints in decimal)

// Each helper writes a list request as the administrator and sends it as request 9; the answer is
// a count, then rows whose field kinds the caller gives as a layout string.
class List : public RecordRequests {
 protected:
  // Starts a list request of the kind; write the rest, then call read*().
  void start(const char* kind) { begin(*admin, kind); }

  // Reads i count, then rows of the given layout ('i' or 't') until an empty
  // first text.
  std::vector<Row> readPage(const std::string& layout, int32_t* count) {
    EXPECT_TRUE(admin->call(9));
    *count = admin->c.getInt();
    return readRows(layout);
  }
  // Reads rows field by field: 'i' reads an int, any other letter reads a text. Only a text in
  // position 0 can end the page, so every layout passed here starts with 't'.
  std::vector<Row> readRows(const std::string& layout) {
    std::vector<Row> rows;
    for (;;) {
      Row row;
      for (size_t i = 0; i < layout.size(); i++) {
        if (layout[i] == 'i') {
          row.push_back(std::to_string(admin->c.getInt()));
        } else {
          row.push_back(admin->c.getString());
          // The empty first text ends the page, and the started row is dropped. The caller then
          // checks with atEnd that nothing follows it.
          if (i == 0 && row[0].empty()) return rows;
        }
      }
      rows.push_back(row);
    }
  }

  // The selector, condition and starting row are written in this order. The five texts of a row
  // are oid, barcode, id, name and an amount chosen by the selector.
  std::vector<Row> productPage(int32_t selector, const std::string& condition, int32_t from, int32_t* count) {
    start("Product");
    admin->c.putInt(selector);
    admin->c.putString(condition.c_str());
    admin->c.putInt(from);
    return readPage("ttttt", count);
  }

  // The stamp range lo..hi comes before the condition, and the default range takes in every stamp
  // used here. Conditions passed in start with " and ", so they extend the range condition.
  std::vector<Row> documentPage(const char* kind, const std::string& layout, const std::string& condition,
                                int32_t from, int32_t* count, int32_t lo = 0, int32_t hi = 2000000000) {
    start(kind);
    admin->c.putInt(lo);
    admin->c.putInt(hi);
    admin->c.putString(condition.c_str());
    admin->c.putInt(from);
    return readPage(layout, count);
  }

  // A goods-in document stored as it is, with its stamp and items.
  int32_t seedGoodsIn(int32_t branch, int32_t stamp, int32_t number, const std::vector<int32_t>& quantities,
                      bool cancel = false) {
    // Stored directly in one seed transaction, without the insert request. The stamp becomes
    // transDate, and each quantity becomes an item of product p.
    int32_t oid = 0;
    seed([&] {
      PO doc;
      doc.branch = dbReference<Branch>(oid_t(branch));
      doc.transDate = dbDateTime(time_t(stamp));
      doc.id = number;
      doc.cancel = cancel;
      for (int32_t quantity : quantities) {
        PItem item;
        item.product = dbReference<Product>(oid_t(p));
        item.quantity = quantity;
        doc.pItems.append(insert(item));
      }
      oid = int32_t(insert(doc).getOid());
      // The document's own oid field can only be set once insert has given it an oid, so the
      // record is reopened for update and stored again.
      tarvoCursor<PO> docs(dbCursorForUpdate);
      docs.at(dbReference<PO>(oid_t(oid)))->oid = oid;
      docs.update();
    });
    return oid;
  }
};

TEST_F(List, ProductPagesFollowTheNameOrderAndThePageSize) {
  // Inserted in descending name order, so an ascending page cannot come from insertion order.
  for (int i = 59; i >= 0; i--) {
    char name[8];
    snprintf(name, sizeof name, "n%02d", i);
    addProduct("P" + std::to_string(i), category, i, {{a, i, 0}}, "", name);
  }
  // With 60 matches and pages of 25 rows: from 0 gives n00..n24, from 25 gives n25..n49, and from
  // 50 gives the last 10 rows. From 60 or 1000 gives no rows, yet the count is still 60. From -5
  // is read as 0.
  struct Case {
    int32_t from;
    size_t rows;
    const char* first;
  } cases[] = {{0, 25, "n00"}, {25, 25, "n25"}, {50, 10, "n50"}, {60, 0, ""}, {-5, 25, "n00"}, {1000, 0, ""}};
  for (const Case& c : cases) {
    int32_t count = 0;
    std::vector<Row> rows = productPage(0, "id like 'P%'", c.from, &count);
    EXPECT_EQ(count, 60);
    ASSERT_EQ(rows.size(), c.rows) << c.from;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0][3], c.first);
    }
    // Strictly ascending, so no name repeats and none is out of place within a page.
    for (size_t i = 1; i < rows.size(); i++) EXPECT_LT(rows[i - 1][3], rows[i][3]);
    EXPECT_TRUE(atEnd(*admin));
  }
  // Two products of one name: the same rows, through the full sort.
  addProduct("P60", category, 0, {}, "", "n07");
  // With a second "n07", rows 7 and 8 are both "n07" and "n08" moves to row 9. The filter now
  // counts 61.
  int32_t shared = 0;
  std::vector<Row> rows = productPage(0, "id like 'P%'", 0, &shared);
  EXPECT_EQ(shared, 61);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[7][3], "n07");
  EXPECT_EQ(rows[8][3], "n07");
  EXPECT_EQ(rows[9][3], "n08");
  // The page size can be changed at run time. The empty filter counts 63 rows: 61 "P" products
  // plus the fixture's two products, whose ids 1001 and 1002 do not match 'P%'.
  ops().listPageSize = 7;
  int32_t count = 0;
  EXPECT_EQ(productPage(0, "", 0, &count).size(), 7u);
  EXPECT_EQ(count, 63);
}

TEST_F(List, AProductRowShowsTheTotalOrOneBranchsLine) {
  struct Case {
    int32_t selector;
    std::string widget, gadget;
  } cases[] = {{0, "7", "10"}, {a, "4", "5"}, {-b, "3", "5"}, {99999, "0", "0"}, {INT32_MIN, "0", "0"}};
  // Selector 0 gives each product's total (7 and 10). Branch a's oid gives a's line (4 and 5), and
  // -b gives b's line (3 and 5), which adds up to the totals. An unknown oid or INT32_MIN shows 0
  // and is not refused: the count stays 2.
  for (const Case& c : cases) {
    int32_t count = 0;
    std::vector<Row> rows = productPage(c.selector, "", 0, &count);
    ASSERT_EQ(count, 2);
    // Gadget comes before Widget because of their names, whatever their oids.
    EXPECT_EQ(rows[0], (Row{std::to_string(q), "222", "1002", "Gadget", c.gadget}));  // by name
    EXPECT_EQ(rows[1], (Row{std::to_string(p), "111", "1001", "Widget", c.widget}));
  }
}

TEST_F(List, AFilterOnlyNarrowsAndOneThatIsNotACompleteConditionSelectsNothing) {
  struct Case {
    std::string condition;
    int32_t count;
  } cases[] = {
      {"", 2},
      {"barcode='111'", 1},
      {"name like '%idg%'", 1},
      {"category=" + std::to_string(category), 2},  // a number next to the order: still apart
      {"category.name='cat'", 2},
      {"nonsense=", 0},                      // does not compile
      {"x=1) or (1=1", 0},                   // would reach past the parentheses
      {"barcode='111", 0},                   // an open literal
  };
  // A filter that does not compile, or that would reach past the parentheses around it, gives
  // count 0 and no rows, not an error. It never gives more rows than the empty filter.
  for (const Case& c : cases) {
    int32_t count = -1;
    std::vector<Row> rows = productPage(0, c.condition, 0, &count);
    EXPECT_EQ(count, c.count) << c.condition;
    EXPECT_EQ(rows.size(), size_t(c.count));
    EXPECT_TRUE(atEnd(*admin));
  }
}

TEST_F(List, TheUnfilteredProductOrderFollowsInsertsRenamesAndDeletes) {
  auto names = [&] {
    int32_t count = 0;
    std::vector<std::string> out;
    // Field 3 of a product row is the name.
    for (const Row& row : productPage(0, "", 0, &count)) out.push_back(row[3]);
    EXPECT_EQ(count, int32_t(out.size()));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Gadget", "Widget"}));
  // An insert through the insert request.
  Product added;
  // Request 6 takes the record, then an int. The answer is the new product's oid, which is greater
  // than 0.
  added.category = dbReference<ProductCategory>(oid_t(category));
  added.name = "Hammer";
  begin(*admin, "Product");
  putRecord(admin->c, added);
  admin->c.putInt(0);
  ASSERT_TRUE(admin->call(6));
  int32_t hammer = admin->c.getInt();
  ASSERT_GT(hammer, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"Gadget", "Hammer", "Widget"}));
  // A rename through the update request.
  Product renamed;
  // The update request needs the whole record, so the stored one is read first.
  inspect([&] {
    tarvoCursor<Product> products(dbCursorForUpdate);
    renamed = *products.at(dbReference<Product>(oid_t(q)));
  });
  renamed.name = "Zipper";
  // The id and barcode q already has, so only its name changes.
  renamed.id = "1002";
  renamed.barcode = "222";
  renamed.description1 = renamed.description2 = "";
  begin(*admin, "Product");
  admin->c.putInt(q);
  putRecord(admin->c, renamed);
  // After the record, the update sends one BranchInfo for each stock line the product has, so its
  // lines stay as they are.
  for (const Line& line : productLines(q)) {  // its stock lines, as read
    BranchInfo info;
    info.branch = dbReference<Branch>(oid_t(line.branch));
    putRecord(admin->c, info);
  }
  ASSERT_TRUE(admin->call(7));
  // The answer -1 means the change was stored. "Zipper" then moves from first place to last.
  ASSERT_EQ(admin->c.getInt(), -1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Hammer", "Widget", "Zipper"}));
  // A delete through the delete request.
  begin(*admin, "Product");
  // Request 8 deletes the object with this oid. Here, too, -1 means it was stored.
  admin->c.putInt(hammer);
  ASSERT_TRUE(admin->call(8));
  ASSERT_EQ(admin->c.getInt(), -1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Widget", "Zipper"}));
  // The same rows as a filter that selects them all.
  int32_t count = 0;
  // The condition id<>'' matches every product, so its rows must equal the unfiltered rows
  // exactly.
  std::vector<Row> filtered = productPage(0, "id<>''", 0, &count);
  int32_t unfilteredCount = 0;
  EXPECT_EQ(productPage(0, "", 0, &unfilteredCount), filtered);
  // A record of another table removed frees an id: the kept order stands,
  // and the filter checks its ids one by one again.
  seed([&] {
    // A PItem inserted and removed at once frees an oid in another table, while the product table
    // stays as it was.
    PItem item;
    item.product = dbReference<Product>(oid_t(p));
    oid_t spare = insert(item).getOid();
    tarvoCursor<PItem> items(dbCursorForUpdate);
    items.at(dbReference<PItem>(spare));
    items.removeCurrent();
  });
  EXPECT_EQ(productPage(0, "id<>''", 0, &count), filtered);
  // Gadget would also match '%dg%', but it is now "Zipper", so only Widget remains.
  std::vector<Row> widget = productPage(0, "name like '%dg%'", 0, &count);
  ASSERT_EQ(widget.size(), 1u);
  EXPECT_EQ(widget[0][3], "Widget");
}

TEST_F(List, DocumentPagesAreNewestFirstWithinTheRange) {
  // Sixty documents, alternating between branches a and b, with stamps 100000..100059 and numbers
  // 1..60. The stamp-50 document lies below lo=1000 and is not counted.
  for (int i = 0; i < 60; i++) seedGoodsIn(i % 2 == 0 ? a : b, 100000 + i, i + 1, {i});
  seedGoodsIn(a, 50, 99, {1});  // before the range
  // Newest first: row 0 of the page from 0 has stamp 100059. From 25 it is 100059-25 = 100034, and
  // from 50 it is 100009, with 10 rows left.
  struct Case {
    int32_t from;
    size_t rows;
    int32_t firstStamp;
  } cases[] = {{0, 25, 100059}, {25, 25, 100034}, {50, 10, 100009}, {60, 0, 0}};
  for (const Case& c : cases) {
    int32_t count = 0;
    std::vector<Row> rows = documentPage("PO", "tittt", "", c.from, &count, 1000, 2000000000);
    EXPECT_EQ(count, 60);
    ASSERT_EQ(rows.size(), c.rows);
    if (!rows.empty()) {
      EXPECT_EQ(rows[0][1], std::to_string(c.firstStamp));
    }
    for (size_t i = 1; i < rows.size(); i++) EXPECT_GT(std::stoi(rows[i - 1][1]), std::stoi(rows[i][1]));
  }
  int32_t count = 0;
  // Only odd i went to b, which gives 30 documents. The newest of them is i=59, number 60, shown
  // as "PB60".
  std::vector<Row> onlyB = documentPage("PO", "tittt", "and branch=" + std::to_string(b), 0, &count, 1000);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(onlyB[0][2], "PB60");
  // Each condition here tries to leave the fixed condition or leaves a literal open, and gives
  // count 0 with nothing after the terminator.
  for (const char* hostile : {" and branch=1) or (1=1", " or true", " and x='"}) {
    documentPage("PO", "tittt", hostile, 0, &count, 1000);
    EXPECT_EQ(count, 0) << hostile;
    EXPECT_TRUE(atEnd(*admin));
  }
  documentPage("PO", "tittt", " and nonsense=", 0, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(List, DocumentRowsShowNumberMarkAndAmount) {
  // Rows come newest first, so the stamp-2000 cancelled document comes before the stamp-1000 one.
  // The amount is the sum of its items: 1000+250 is shown as "1,250", with a thousands separator.
  int32_t voided = seedGoodsIn(b, 2000, 7, {1000, 250}, true);
  int32_t active = seedGoodsIn(a, 1000, 8, {2, 3});
  int32_t count = 0;
  std::vector<Row> rows = documentPage("PO", "tittt", "", 0, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rows[0], (Row{std::to_string(voided), "2000", "PB7", big5("是"), "1,250"}));
  EXPECT_EQ(rows[1], (Row{std::to_string(active), "1000", "PA8", big5("否"), "5"}));

  // A goods-out amount is 1+2 = 3. A transfer row adds the from and to branch names. A correction
  // row shows branch, product id and name, and a signed amount (-3).
  int32_t so = insertGoodsOut(a, {{p, 1}, {q, 2}});
  int32_t shift = insertTransfer(b, a, {{p, 1}});
  int32_t stock = insertCorrection(q, b, -3);
  rows = documentPage("SO", "tittt", "", 0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0][0], std::to_string(so));
  EXPECT_EQ(Row(rows[0].begin() + 2, rows[0].end()), (Row{"PA11", big5("否"), "3"}));
  rows = documentPage("Shift", "tittttt", "", 0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0][0], std::to_string(shift));
  EXPECT_EQ(Row(rows[0].begin() + 2, rows[0].end()), (Row{"PB21", "B", "A", big5("否"), "1"}));
  rows = documentPage("Stock", "tittttt", "", 0, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0][0], std::to_string(stock));
  EXPECT_EQ(Row(rows[0].begin() + 2, rows[0].end()), (Row{"B", "1002", "Gadget", big5("否"), "-3"}));
  struct Filtered {
    const char* kind;
    const char* layout;
    std::string condition;
    int32_t count;
  } filtered[] = {
      {"Stock", "tittttt", " and cancel=true", 0},
      {"Stock", "tittttt", " and cancel=false", 1},
      {"SO", "tittt", " and branch=" + std::to_string(a), 1},
      {"SO", "tittt", " and branch=" + std::to_string(b), 0},
      {"Shift", "tittttt", " and from=" + std::to_string(b) + " and to=" + std::to_string(a), 1},
      {"Shift", "tittttt", " and from=" + std::to_string(a), 0},
  };
  // The filters on cancel, branch and from/to each keep the one document or none.
  for (const Filtered& f : filtered) {
    rows = documentPage(f.kind, f.layout, f.condition, 0, &count);
    EXPECT_EQ(count, f.count) << f.kind << f.condition;
    EXPECT_EQ(rows.size(), size_t(f.count));
    EXPECT_TRUE(atEnd(*admin));
  }
}

TEST_F(List, ItemLinesOfOneDocumentInItemOrder) {
  int32_t po = insertGoodsIn(a, {{q, 1250}, {p, 1}});
  int32_t so = insertGoodsOut(a, {{p, 2}});
  int32_t shift = insertTransfer(a, b, {{q, 3}});
  // Item rows keep the document's item order (q before p), not name order. An ShItem row puts the
  // amount before the name. A document of another kind, or an unknown oid, gives no rows.
  struct Case {
    const char* kind;
    int32_t doc;
    std::vector<Row> rows;
  } cases[] = {
      {"PItem", po, {{std::to_string(q), "222", "1002", "Gadget", "1,250"}, {std::to_string(p), "111", "1001", "Widget", "1"}}},
      {"SItem", so, {{std::to_string(p), "111", "1001", "Widget", "2"}}},
      {"ShItem", shift, {{std::to_string(q), "222", "1002", "3", "Gadget"}}},  // amount before name
      {"PItem", so, {}},                                                        // not a goods-in document
      {"SItem", 99999, {}},
  };
  for (const Case& c : cases) {
    start(c.kind);
    admin->c.putInt(c.doc);
    ASSERT_TRUE(admin->call(9));
    // Item lists have no count; the rows end at an empty first text.
    EXPECT_EQ(readRows("ttttt"), c.rows) << c.kind;
    EXPECT_TRUE(atEnd(*admin));
  }
}

TEST_F(List, MasterListsOfBranchesCategoriesAndEmployees) {
  // Added as "zeta" (300) before "eta" (200), yet they are listed by id after the fixture's "101".
  addCategory("zeta", "300");
  addCategory("eta", "200");
  start("ProductCategory");
  ASSERT_TRUE(admin->call(9));
  ASSERT_EQ(admin->c.getInt(), 3);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; i++) {
    admin->c.getInt();
    ids.push_back(admin->c.getString());
    admin->c.getString();
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"101", "200", "300"}));
  EXPECT_TRUE(atEnd(*admin));

  start("Branch");
  ASSERT_TRUE(admin->call(9));
  ASSERT_EQ(admin->c.getInt(), 2);
  EXPECT_EQ(admin->c.getInt(), a);
  EXPECT_EQ(std::string(admin->c.getString()), "A");
  EXPECT_EQ(std::string(admin->c.getString()), "A");
  EXPECT_EQ(admin->c.getInt(), b);
  admin->c.getString();
  admin->c.getString();
  EXPECT_TRUE(atEnd(*admin));

  // The other employee is moved to branch b, so that a branch filter can tell the two employees
  // apart.
  seed([&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    employees.at(dbReference<Employee>(oid_t(other)))->branch = dbReference<Branch>(oid_t(b));
    employees.update();
  });
  // Employee rows are oid, login id, branch name and name. The administrator's branch shows a
  // fixed text. A condition that reaches past its parentheses gives no rows.
  struct Case {
    std::string condition;
    std::vector<Row> rows;
  } cases[] = {
      {"", {{std::to_string(adminOid), "ADMIN", big5("所有"), "Adminstrator"}, {std::to_string(other), "OTHER", "B", "Other"}}},
      {"branch=" + std::to_string(b), {{std::to_string(other), "OTHER", "B", "Other"}}},
      {"id='OTHER') or (1=1", {}},
  };
  for (Case& c : cases) {
    start("Employee");
    admin->c.putString(c.condition.c_str());
    ASSERT_TRUE(admin->call(9));
    int32_t count = admin->c.getInt();
    ASSERT_EQ(count, int32_t(c.rows.size())) << c.condition;
    std::vector<Row> rows;
    for (int32_t i = 0; i < count; i++) {
      Row row{std::to_string(admin->c.getInt())};
      for (int j = 0; j < 3; j++) row.push_back(admin->c.getString());
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
    // After count rows, the employee list still ends with an empty text.
    EXPECT_EQ(std::string(admin->c.getString()), "");
    EXPECT_TRUE(atEnd(*admin));
  }
}

TEST_F(List, TheMessageListIsTheSessionsOwnAndEndsWithWhoIsLoggedIn) {
  int32_t third = addEmployee("THIRD", hashPassword("pw"), 1, 0, 0, "Third");
  // A message to 0 is addressed to everybody. The message from other to third involves neither the
  // administrator nor everybody.
  int32_t toMe = addMessage(other, adminOid, 3000, "first line\nsecond line");
  int32_t toAll = addMessage(other, 0, 2000, "to all");
  int32_t mine = addMessage(adminOid, third, 1000, "mine");
  addMessage(other, third, 4000, "private");  // never shown to the administrator
  auto otherClient = loggedIn("OTHER");
  auto messages = [&](int32_t selector, const std::string& condition, int32_t* count) {
    start("EmpMsg");
    admin->c.putInt(selector);
    admin->c.putInt(0);
    admin->c.putInt(2000000000);
    admin->c.putString(condition.c_str());
    admin->c.putInt(0);
    return readPage("tittt", count);
  };
  int32_t count = 0;
  std::vector<Row> rows = messages(adminOid, "", &count);
  ASSERT_EQ(count, 3);
  // The text column holds only the first line, and its newline is kept.
  EXPECT_EQ(rows[0], (Row{std::to_string(toMe), "3000", "Other", "Adminstrator", "first line\n"}));
  EXPECT_EQ(rows[1], (Row{std::to_string(toAll), "2000", "Other", big5("所有"), "to all"}));
  EXPECT_EQ(rows[2], (Row{std::to_string(mine), "1000", "Adminstrator", "Third", "mine"}));
  // After the messages come oid and name pairs for the logged-in employees: the administrator and
  // other, but not third, who has no session.
  std::vector<Row> roster = readRows("tt");
  EXPECT_EQ(roster, (std::vector<Row>{{std::to_string(adminOid), "Adminstrator"}, {std::to_string(other), "Other"}}));
  EXPECT_TRUE(atEnd(*admin));

  // Another employee's selector still lists the session's own messages; 0 or
  // below leaves out those to everybody.
  for (int32_t selector : {other, third}) {
    // The selector picks no other employee's messages: the session's three messages come back.
    messages(selector, "", &count);
    EXPECT_EQ(count, 3);
  }
  // A selector of 0 or below drops the one message to everybody: 3-1 = 2.
  for (int32_t selector : {0, -adminOid, -other, INT32_MIN}) {
    messages(selector, "", &count);
    EXPECT_EQ(count, 2) << selector;
  }
  for (const char* hostile : {" or true", " and 1=1) or (1=1", " and from<>0) or (to<>null"}) {
    messages(adminOid, hostile, &count);
    EXPECT_EQ(count, 0) << hostile;
  }
  // Of the three messages, only "to all" starts with "to".
  messages(adminOid, " and message like 'to%'", &count);
  EXPECT_EQ(count, 1);

  // Listing marks them read: the unread count says so at once, and the next
  // request that stores anything stores the reading.
  setMessageDate(adminOid, 0);
  // Request 5 on EmpMsgCheck answers the unread count. It is 0 right after the listing, before
  // anything has been stored.
  auto unread = [&] {
    begin(*admin, "EmpMsgCheck");
    admin->c.putInt(adminOid);
    EXPECT_TRUE(admin->call(5));
    return admin->c.getInt();
  };
  messages(adminOid, "", &count);
  EXPECT_EQ(unread(), 0);
  // Storing a category stores the reading too, so messageDate comes within 5 seconds of now.
  ASSERT_GT(insertCategory(*admin, "NEW"), 0);
  inspect([&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    EXPECT_GE(employees.at(dbReference<Employee>(oid_t(adminOid)))->messageDate.getStamp(), time(nullptr) - 5);
  });

  // A session whose employee is gone ends at its next request.
  seed([&] {
    // The other employee's record is removed while that employee's session is still open.
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    employees.at(dbReference<Employee>(oid_t(other)));
    employees.removeCurrent();
  });
  begin(*otherClient, "EmpMsg");
  otherClient->c.putInt(other);
  otherClient->c.putInt(0);
  otherClient->c.putInt(2000000000);
  otherClient->c.putString("");
  otherClient->c.putInt(0);
  // That session's next list request gets no reply, and its connection ends.
  EXPECT_TRUE(otherClient->endsWithoutReply(9));
}

// Messages listed and nothing stored after: a clean stop stores the reading,
// so they do not count as unread after the restart.
TEST_F(List, AReadingNoWriterStoredIsStoredAtACleanStop) {
  // Stamp 3000 together with messageDate 0 makes the message unread before the listing.
  addMessage(other, adminOid, 3000, "to me");
  setMessageDate(adminOid, 0);
  int32_t count = 0;
  start("EmpMsg");
  admin->c.putInt(adminOid);
  admin->c.putInt(0);
  admin->c.putInt(2000000000);
  admin->c.putString("");
  admin->c.putInt(0);
  readPage("tittt", &count);
  ASSERT_EQ(count, 1);
  // Closing the client and restarting is the clean stop. After it, messageDate must be later than
  // the message's stamp of 3000.
  admin.reset();
  restartOnSamePort();
  inspect([&] {
    tarvoCursor<Employee> employees;
    EXPECT_GT(employees.at(dbReference<Employee>(oid_t(adminOid)))->messageDate.getStamp(), 3000);
  });
}

TEST_F(List, AnUnknownKindGetsAnEmptyText) {
  // Names are matched exactly: "product" differs in case and "Item" is not a list kind. Each gets
  // only an empty text, not a count.
  for (const char* kind : {"Nothing", "product", "Item"}) {
    start(kind);
    ASSERT_TRUE(admin->call(9));
    EXPECT_EQ(std::string(admin->c.getString()), "");
    EXPECT_TRUE(atEnd(*admin));
  }
}

}  // namespace
}  // namespace varnel::test
