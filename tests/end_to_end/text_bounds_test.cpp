// The text bounds end to end (protocol/text_bounds.h): every text field is
// stored at its bound and refused one byte over it, on insert and update,
// with a message naming the field; pages and records whose every text is at
// its bound come through the client's own requests within their caps; and a
// longer text an older file holds is cut as it is sent, so it no longer stops
// the client at login, and the log says so.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/document_requests.h"
#include "client/requests/employee_list_request.h"
#include "client/requests/get_request.h"
#include "client/requests/list_request.h"
#include "client/requests/login_request.h"
#include "client/requests/message_requests.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "protocol/text_bounds.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

using text_bounds::TextField;

const std::string kZhong = "\xA4\xA4";  // 中 in Big5

class TextBounds : public RecordRequests {
 protected:
  // Records with short texts that pass every other rule.
  Branch newRecord(Branch*) {
    Branch b;
    b.name = kept(uniqueText(8));
    b.po = b.so = b.shift = "N";
    b.poId = b.soId = b.shiftId = 1;
    return b;
  }
  ProductCategory newRecord(ProductCategory*) {
    ProductCategory c;
    c.name = kept(uniqueText(8));
    return c;
  }
  Product newRecord(Product*) {
    Product p;
    p.barcode = kept(uniqueText(8));
    p.name = "short";
    p.category = dbReference<ProductCategory>(oid_t(category));
    return p;
  }
  Employee newRecord(Employee*) {
    Employee e;
    e.id = kept(uniqueText(8));
    e.name = "clerk";
    e.password = "PW";
    e.permission = 1;
    return e;
  }
  PO newRecord(PO*) {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(a));
    return doc;
  }
  SO newRecord(SO*) {
    SO doc;
    doc.branch = dbReference<Branch>(oid_t(a));
    return doc;
  }
  EmpMsg newRecord(EmpMsg*) {
    EmpMsg m;
    m.message = "hello";
    return m;
  }
  template <class R>
  R newRecord() {
    return newRecord(static_cast<R*>(nullptr));
  }

  // Insert request 6 of the record (documents and products with no lines).
  template <class R>
  Answer insert(std::string_view kind, const R& record) {
    PayloadWriter request;
    request.putText(kind);
    writeRecord(record, request);
    if (kind == kinds::kProduct || kind == kinds::kPO || kind == kinds::kSO) request.putInt(0);
    return send(protocol::kInsert, request, kind == kinds::kPO || kind == kinds::kSO);
  }
  // Update request 7 of the stored record `oid`.
  template <class R>
  Answer update(std::string_view kind, int32_t oid, const R& record) {
    PayloadWriter request;
    request.putText(kind);
    request.putInt(oid);
    writeRecord(record, request);
    return send(protocol::kUpdate, request, false);
  }
  Answer send(protocol::RequestCode code, const PayloadWriter& request, bool acceptedWithText) {
    admin->c.reset();
    admin->c.append(request.data(), request.size());
    Answer answer;
    EXPECT_TRUE(admin->call(code));
    PayloadReader in(admin->c.receivedPayload());
    answer.first = in.getInt();
    if (answer.first == -2 || (acceptedWithText && answer.first > 0)) {
      if (answer.first > 0 && code == protocol::kInsert && in.remaining() > 5) in.getInt();  // a goods-out date
      if (in.remaining() > 0) answer.text = in.getText();
    }
    return answer;
  }

  template <class R>
  size_t storedLength(int32_t oid, const char* R::*member) {
    size_t length = 0;
    inspect([&] {
      tarvoCursor<R> cursor(dbCursorForUpdate);
      R* r = cursor.at(dbReference<R>(oid_t(oid)));
      ASSERT_NE(r, nullptr);
      length = std::strlen(r->*member);
    });
    return length;
  }

  template <class R>
  static std::string refusalFor(const TextField<R>& field) {
    return big5(field.label) + (field.bound == text_bounds::kMemo ? big5("太長 (最多 32 KB).")
                                                                   : big5("太長 (最多 128 個中文字或 256 個英數字)."));
  }

  // Every text field of R: stored at its bound, refused one byte over it
  // with nothing stored; then, when R is updated (a versioned record), the
  // same by update.
  template <class R>
  void expectBoundsHold(std::string_view kind) {
    for (const TextField<R>& field : text_bounds::kTextFieldsOf<R>) {
      SCOPED_TRACE(field.name);
      const bool hashed = std::string_view(field.name) == "Employee.password";  // stored as its hash
      R atBound = newRecord<R>();
      atBound.*field.member = kept(uniqueText(field.bound));
      Answer stored = insert(kind, atBound);
      ASSERT_GT(stored.first, 0) << stored.text;
      if (!hashed) {
        EXPECT_EQ(storedLength<R>(stored.first, field.member), field.bound);
      }

      int rows = countOf(R::dbTableName);
      R over = newRecord<R>();
      over.*field.member = kept(uniqueText(field.bound + 1));
      Answer refused = insert(kind, over);
      EXPECT_EQ(refused.first, -2);
      EXPECT_EQ(refused.text, refusalFor(field));
      EXPECT_EQ(countOf(R::dbTableName), rows) << "nothing stored";

      if constexpr (requires(R r) { r.version = 1; }) {
        R changed = newRecord<R>();
        changed.*field.member = kept(uniqueText(field.bound));
        Answer done = update(kind, stored.first, changed);
        EXPECT_EQ(done.first, -1) << done.text;
        R tooLong = newRecord<R>();
        tooLong.version = 1;
        tooLong.*field.member = kept(uniqueText(field.bound + 1));
        Answer refusedUpdate = update(kind, stored.first, tooLong);
        EXPECT_EQ(refusedUpdate.first, -2);
        EXPECT_EQ(refusedUpdate.text, refusalFor(field));
        if (!hashed) {
          EXPECT_EQ(storedLength<R>(stored.first, field.member), field.bound) << "the stored text stays";
        }
      }
    }
  }
  // The client's own session, logged in.
  std::unique_ptr<ClientSession> clientSession(const std::string& id = "ADMIN", const std::string& password = "QUILT",
                                               LoginAnswer* answer = nullptr) {
    auto session = std::make_unique<ClientSession>();
    session->setReadLimitSeconds(20);
    EXPECT_TRUE(session->connect("127.0.0.1:" + std::to_string(port)));
    LoginAnswer got = login(*session, 0, id, password);
    EXPECT_EQ(got.outcome, LoginAnswer::accepted) << id;
    if (answer != nullptr) *answer = got;
    return session;
  }

  int logLinesWith(const std::string& part) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
  }
};

TEST_F(TextBounds, EveryTextIsStoredAtItsBoundAndRefusedOneByteOver) {
  expectBoundsHold<Branch>(kinds::kBranch);
  expectBoundsHold<ProductCategory>(kinds::kProductCategory);
  expectBoundsHold<Product>(kinds::kProduct);
  expectBoundsHold<Employee>(kinds::kEmployee);
  expectBoundsHold<PO>(kinds::kPO);
  expectBoundsHold<SO>(kinds::kSO);
  expectBoundsHold<EmpMsg>(kinds::kEmpMsg);
  EXPECT_EQ(countOf("TarvoException"), 0);
}

// A password past an employee's bound never logs in, even when its first
// bytes are the whole password: a first login that long is refused on its
// length, and a login on a logged-in connection checks every byte, whether
// the password is stored as its hash or (an older file) in clear.
TEST_F(TextBounds, APasswordPastItsBoundNeverLogsIn) {
  const std::string password(text_bounds::kEmployeePassword, 'P');
  const int32_t hashed = addEmployee("HASHED", hashPassword(password));
  const int32_t clear = addEmployee("CLEAR", password);
  struct Case {
    const char* id;
    int32_t oid;
  } cases[] = {{"HASHED", hashed}, {"CLEAR", clear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (bool loggedInFirst : {false, true}) {
      SCOPED_TRACE(loggedInFirst ? "on a logged-in connection" : "as a first login");
      TestClient client(port);
      if (loggedInFirst) {
        ASSERT_EQ(client.login("OTHER", "pw"), other);
      }
      EXPECT_NE(client.login(c.id, password + "P"), c.oid);
      EXPECT_NE(client.login(c.id, password + kZhong), c.oid);
      TestClient again(port);
      EXPECT_EQ(again.login(c.id, password), c.oid) << "the password itself logs in";
    }
  }
}

TEST_F(TextBounds, TheAttackOfTheIssueIsRefused) {
  // A product named "!" and 85,000 "A": once it stopped every login.
  Product p = newRecord<Product>();
  std::string name = "!" + std::string(85000, 'A');
  p.name = name.c_str();
  int products = countOf("Product");
  Answer refused = insert(kinds::kProduct, p);
  EXPECT_EQ(refused.first, -2);
  EXPECT_EQ(refused.text, big5("貨品名稱太長 (最多 128 個中文字或 256 個英數字)."));
  EXPECT_EQ(countOf("Product"), products);
  // 128 Chinese characters are the bound, 129 pass it.
  std::string chinese;
  for (int i = 0; i < 128; i++) chinese += kZhong;
  p.name = chinese.c_str();
  EXPECT_GT(insert(kinds::kProduct, p).first, 0);
  chinese += kZhong;
  p = newRecord<Product>();
  p.name = chinese.c_str();
  EXPECT_EQ(insert(kinds::kProduct, p).first, -2);
}

// Records seeded straight into the file, each text as long as a test says.
// The seeds take the lock as they store; commitSeeds() ends their one
// transaction before the first request.
class SeededTexts : public TextBounds {
 protected:
  template <class R>
  int32_t seedRecord(R record) {
    dbReference<R> ref = ::insert(record);
    tarvoCursor<R> cursor(dbCursorForUpdate);
    int32_t oid = cursor.at(ref)->oid = int32_t(ref.getOid());
    cursor.update();
    return oid;
  }
  void commitSeeds() { db().commit(); }
  int32_t seedBranch(const std::string& name, const std::string& prefix) {
    Branch b;
    b.id = kept(uniqueText(text_bounds::kBranchId));
    b.name = kept(name);
    b.po = b.so = b.shift = kept(prefix);
    b.poId = b.soId = b.shiftId = 1;
    return seedRecord(b);
  }
  // A product with every text as given, and a line at each branch.
  int32_t seedProduct(const std::string& id, const std::string& name, const std::vector<int32_t>& branches) {
    Product p;
    p.barcode = kept(uniqueText(text_bounds::kProductBarcode));
    p.id = kept(id);
    p.name = kept(name);
    p.description1 = kept(uniqueText(text_bounds::kProductDescription1));
    p.description2 = kept(uniqueText(text_bounds::kProductDescription2));
    p.category = dbReference<ProductCategory>(oid_t(category));
    p.quantity = INT32_MIN;  // the longest stock text
    for (int32_t branch : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(branch));
      p.branchInfos.append(::insert(line));
    }
    return seedRecord(p);
  }
  int32_t seedEmployee(const std::string& id, const std::string& name, const std::string& remark, int32_t branch) {
    Employee e;
    e.id = kept(id);
    e.name = kept(name);
    e.password = kept(hashPassword("pw"));
    e.remark = kept(remark);
    e.email = kept(uniqueText(text_bounds::kEmployeeEmail));
    e.telephone = kept(uniqueText(text_bounds::kEmployeeTelephone));
    e.permission = e.insertPermission = e.updatePermission = e.deletePermission = kAll;
    e.branch = dbReference<Branch>(oid_t(branch));
    return seedRecord(e);
  }
  template <class Item>
  dbArray<dbReference<Item>> seedLines(int32_t product, int n) {
    dbArray<dbReference<Item>> refs;
    for (int i = 0; i < n; i++) {
      Item item;
      item.product = dbReference<Product>(oid_t(product));
      item.quantity = INT32_MIN;
      refs.append(::insert(item));
    }
    return refs;
  }
};

// Every list page at its longest: the most rows a page carries, each text
// at its bound, each number at its longest, read by the client's own
// requests within their caps. The rows-per-page setting is one a file from
// before the bound may hold: the page still carries no more than the most.
TEST_F(SeededTexts, PagesWhoseEveryTextIsAtItsBoundFitTheClientsCaps) {
  const size_t line = text_bounds::kOneLine;
  int32_t from = seedBranch(uniqueText(line), uniqueText(text_bounds::kBranchPrefix));
  int32_t to = seedBranch(uniqueText(line), uniqueText(text_bounds::kBranchPrefix));
  std::vector<int32_t> products;
  for (int i = 0; i < kMostPageRows + 20; i++) {
    products.push_back(seedProduct(uniqueText(line), uniqueText(line), {from, to}));
  }
  for (int i = 0; i < kMostPageRows; i++) {
    PO goodsIn;
    goodsIn.branch = dbReference<Branch>(oid_t(from));
    goodsIn.id = INT32_MIN;
    goodsIn.cancel = true;
    goodsIn.remark = kept(uniqueText(text_bounds::kGoodsInRemark));
    goodsIn.transDate = dbDateTime(time_t(1000 + i));
    goodsIn.pItems = seedLines<PItem>(products[0], 2);
    seedRecord(goodsIn);
    Shift transfer;
    transfer.from = dbReference<Branch>(oid_t(from));
    transfer.to = dbReference<Branch>(oid_t(to));
    transfer.id = INT32_MIN;
    transfer.cancel = true;
    transfer.transDate = dbDateTime(time_t(1000 + i));
    transfer.items = seedLines<ShItem>(products[0], 2);
    seedRecord(transfer);
    Stock correction;
    correction.branch = dbReference<Branch>(oid_t(from));
    correction.product = dbReference<Product>(oid_t(products[0]));
    correction.quantity = INT32_MIN;
    correction.transDate = dbDateTime(time_t(1000 + i));
    seedRecord(correction);
  }
  int32_t sender = seedEmployee(uniqueText(line), uniqueText(line), "", from);
  for (int i = 0; i < kMostPageRows; i++) {
    EmpMsg m;
    m.from = dbReference<Employee>(oid_t(sender));
    m.transDate = dbDateTime(time_t(1000 + i));
    m.message = kept(uniqueText(text_bounds::kMessageText));
    seedRecord(m);
  }
  PO manyLines;
  manyLines.branch = dbReference<Branch>(oid_t(from));
  manyLines.pItems = seedLines<PItem>(products[1], 1000);
  int32_t manyLinesOid = seedRecord(manyLines);
  commitSeeds();
  ops().listPageSize = 1000;

  std::unique_ptr<ClientSession> session = clientSession();
  PayloadWriter productPage;
  productPage.putInt(0);
  productPage.putText("");
  productPage.putInt(0);
  std::optional<Reply> reply = requestList(*session, kinds::kProduct, kProductPageLimit, productPage);
  ASSERT_TRUE(reply);
  EXPECT_LE(reply->size(), kProductPageLimit);
  RecordProperty("largestProductPage", std::to_string(reply->size()));
  auto page = requestProductPage(*session, 0, "", 0);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), size_t(kMostPageRows));
  const ProductListRow& longest = page->rows[1];  // after the fixture's "Gadget"
  EXPECT_EQ(longest.name.size(), line);
  EXPECT_EQ(longest.barcode.size(), line);
  EXPECT_EQ(longest.stock, INT32_MIN);

  for (DocumentKind kind : {DocumentKind::goodsIn, DocumentKind::transfer, DocumentKind::correction}) {
    auto documents = requestDocumentPage(*session, kind, {0, INT32_MAX, "", 0});
    ASSERT_TRUE(documents) << documentKindText(kind);
    EXPECT_EQ(documents->rows.size(), size_t(kMostPageRows)) << documentKindText(kind);
  }
  auto lines = requestDocumentLines(*session, DocumentKind::goodsIn, manyLinesOid);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->size(), 1000u);
  EXPECT_EQ(lines->front().productName.size(), line);

  // Messages to everybody, each a memo at its bound with no line feed.
  auto messages = requestMessagePage(*session, {adminOid, 0, INT32_MAX, "", 0});
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->rows.size(), size_t(kMostPageRows));
  EXPECT_EQ(messages->rows[0].firstLine.size(), text_bounds::kMessageText);
  EXPECT_EQ(messages->rows[0].fromName.size(), line);

  auto employees = listEmployees(*session, "");
  ASSERT_TRUE(employees);
  auto branches = listBranches(*session);
  ASSERT_TRUE(branches);
  EXPECT_EQ(countOf("TarvoException"), 0);
}

// Replies of one record at their longest: a login with every text of the
// employee and the company name at its bound, and each record fetched.
class RecordsAtTheirBounds : public SeededTexts {
 protected:
  RecordsAtTheirBounds() {
    adjustOptions = [](ServerStartOptions& o) { o.companyName = std::string(text_bounds::kCompanyName, 'C'); };
  }
};

TEST_F(RecordsAtTheirBounds, RecordsWhoseEveryTextIsAtItsBoundFitTheClientsCaps) {
  const size_t line = text_bounds::kOneLine;
  int32_t shop = seedBranch(uniqueText(line), uniqueText(text_bounds::kBranchPrefix));
  std::string id = uniqueText(text_bounds::kEmployeeId);
  int32_t clerk = seedEmployee(id, uniqueText(line), uniqueText(text_bounds::kEmployeeRemark), shop);
  int32_t product = seedProduct(uniqueText(line), uniqueText(line), {a, b, shop});
  PO goodsIn;
  goodsIn.branch = dbReference<Branch>(oid_t(shop));
  goodsIn.remark = kept(uniqueText(text_bounds::kGoodsInRemark));
  int32_t goodsInOid = seedRecord(goodsIn);
  commitSeeds();

  LoginAnswer answer;
  std::unique_ptr<ClientSession> session = clientSession(id, "pw", &answer);
  EXPECT_EQ(answer.companyName.size(), text_bounds::kCompanyName);
  auto employee = getRecord<Employee>(*session, kinds::kEmployee, clerk);
  ASSERT_TRUE(employee);
  EXPECT_EQ(std::strlen(employee->record.remark), text_bounds::kEmployeeRemark);
  auto fetched = requestProduct(*session, product);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->description2.size(), text_bounds::kProductDescription2);
  ASSERT_EQ(fetched->lines.size(), 3u);
  EXPECT_EQ(fetched->lines[2].branchName.size(), text_bounds::kBranchName);
  auto branch = getRecord<Branch>(*session, kinds::kBranch, shop);
  ASSERT_TRUE(branch);
  EXPECT_EQ(std::strlen(branch->record.shift), text_bounds::kBranchPrefix);
  auto document = requestGoodsIn(*session, goodsInOid);
  ASSERT_TRUE(document);
  EXPECT_EQ(std::strlen(document->record.remark), text_bounds::kGoodsInRemark);
  EXPECT_EQ(logLinesWith(big5("過長的文字")), 0) << "nothing at its bound is cut";
}

// A file written before the bounds: the texts the issue met, stored as an
// older server kept them. Each reply still fits; the text is cut at a
// character boundary as it is sent, the file keeps it, and the log says so
// once per field of a record.
class OverlongStoredTexts : public SeededTexts {
 protected:
  OverlongStoredTexts() {
    adjustOptions = [](ServerStartOptions& o) { o.companyName = std::string(300, 'C'); };
  }
};

TEST_F(OverlongStoredTexts, AreCutWhenSentAndLogged) {
  std::string chineseId = "A";
  for (int i = 0; i < 200; i++) chineseId += kZhong;  // 401 bytes; byte 256 is a lead byte
  std::string longBranchName(1000, 'B');
  int32_t shop = seedBranch(longBranchName, "P");
  int32_t product = seedProduct(chineseId, "!" + std::string(85000, 'A'), {a, b, shop});
  int32_t clerk = seedEmployee("LONG", std::string(300, 'N'), std::string(40000, 'R'), shop);
  EmpMsg m;
  m.from = dbReference<Employee>(oid_t(clerk));
  m.transDate = dbDateTime(time_t(5000));
  m.message = kept(std::string(100000, 'M'));
  int32_t message = seedRecord(m);
  PO goodsIn;
  goodsIn.branch = dbReference<Branch>(oid_t(shop));
  goodsIn.remark = kept(std::string(1000, 'R'));
  int32_t goodsInOid = seedRecord(goodsIn);
  commitSeeds();

  // The employee with the long texts logs in, and sees the company name.
  LoginAnswer answer;
  std::unique_ptr<ClientSession> session = clientSession("LONG", "pw", &answer);
  EXPECT_EQ(answer.companyName, std::string(text_bounds::kCompanyName, 'C'));
  EXPECT_EQ(logLinesWith(big5("公司名稱過長")), 1);

  // The product page of the login (before, the client dropped it whole).
  for (int round = 0; round < 2; round++) {
    auto page = requestProductPage(*session, 0, "", 0);
    ASSERT_TRUE(page);
    bool found = false;
    for (const ProductListRow& row : page->rows) {
      if (row.oid != product) continue;
      found = true;
      EXPECT_EQ(row.name, "!" + std::string(255, 'A'));
      EXPECT_EQ(row.id, chineseId.substr(0, 255)) << "no half character";
    }
    EXPECT_TRUE(found);
  }
  auto fetched = requestProduct(*session, product);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->name.size(), text_bounds::kProductName);
  EXPECT_EQ(fetched->lines[2].branchName, std::string(text_bounds::kBranchName, 'B'));
  auto employee = getRecord<Employee>(*session, kinds::kEmployee, clerk);
  ASSERT_TRUE(employee);
  EXPECT_EQ(std::strlen(employee->record.remark), text_bounds::kEmployeeRemark);
  auto text = requestMessage(*session, message);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::strlen(text->record.message), text_bounds::kMessageText);
  auto messages = requestMessagePage(*session, {clerk, 0, INT32_MAX, "", 0});
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->rows.size(), 1u);
  EXPECT_EQ(messages->rows[0].firstLine.size(), text_bounds::kMessageText);
  EXPECT_EQ(messages->rows[0].fromName, std::string(text_bounds::kEmployeeName, 'N'));
  auto document = requestGoodsIn(*session, goodsInOid);
  ASSERT_TRUE(document);
  EXPECT_EQ(std::strlen(document->record.remark), text_bounds::kGoodsInRemark);

  // The file keeps what it held; the log names each cut field once.
  EXPECT_EQ(storedLength<Product>(product, &Product::name), 85001u);
  const std::string productName = "Product.name (oid " + std::to_string(product) + ",";
  EXPECT_EQ(logLinesWith(big5(" 過長的文字已截短送出: ") + productName), 1) << "listed twice, logged once";
  for (const char* field : {"Product.id", "Branch.name", "Employee.name", "Employee.remark", "EmpMsg.message",
                            "PO.remark"}) {
    EXPECT_EQ(logLinesWith(std::string(field) + " (oid "), 1) << field;
  }
  EXPECT_EQ(countOf("TarvoException"), 0);
}

}  // namespace
}  // namespace varnel::test
