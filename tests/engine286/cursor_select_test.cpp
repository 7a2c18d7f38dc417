// Selecting by condition: the index path and the scan path give the same
// selection, ordering follows the query, and the special forms (the empty
// condition, "current =", START FROM, a condition that does not compile).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine286/query.h"
#include "engine286/select_query.h"
#include "engine286/tarvo_cursor.h"

namespace varnel::test {
namespace {

// Every index kind on fields of every type a condition compares.
struct Article {
  const char* barcode = nullptr;
  const char* name = nullptr;
  int32_t quantity = 0;
  int16_t shelf = 0;
  dbDateTime transDate;
  double price = 0;
  static constexpr const char* dbTableName = "Article";
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_KEY(Article, barcode, HASHED), DB_KEY(Article, name, INDEXED),
                        DB_KEY(Article, quantity, HASHED | INDEXED), DB_KEY(Article, shelf, INDEXED),
                        DB_KEY(Article, transDate, INDEXED), DB_KEY(Article, price, INDEXED)});
  }
};

class Selections : public CursorFixture {
 protected:
  void SetUp() override {
    // The Article descriptor is constructed before the base fixture's SetUp runs.
    articleTable = std::make_unique<dbTableDescriptor>("Article", nullptr, sizeof(Article), &Article::describe);
    CursorFixture::SetUp();
  }
  void TearDown() override {
    // dbIndexChoice::enabled is a static shared by every test. It is set back to true here because
    // IndexPathEqualsScanPath switches it off between selects.
    dbIndexChoice::enabled = true;
    CursorFixture::TearDown();
  }

  // About 60 articles from small domains, so keys repeat; some updated and
  // some removed afterwards, so the indices have been changed too.
  void fillArticles() {
    // The names mix prefixes of one another, bytes of 255 and other high bytes, the empty string,
    // an upper-case letter and an underscore. This gives LIKE patterns and prefix ranges their
    // edge cases.
    static const char* const names[] = {"ab", "abc", "abd", "b", "ba", "a\xff", "a\xff\xff\xff\xff" "b", "\xff",
                                        "\xff\xff", "", "A", "\xa4\xa4\xa4\xe5", "a_c", "azc", "ac"};
    // A fixed seed gives the same 64 articles on every run, so failures repeat.
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int i = 0; i < 64; i++) {
      Article a;
      // barcode lives only for this iteration. Its c_str is used by insert before the string is
      // destroyed.
      std::string barcode = "B" + std::to_string(random() % 12);
      a.barcode = barcode.c_str();
      a.name = names[random() % std::size(names)];
      // The ranges are kept small so keys repeat: quantity -2 to 12, shelf 0 to 4, stamp 100 to
      // 219, price 0 to 4.5 in halves.
      a.quantity = int32_t(random() % 15) - 2;
      a.shelf = int16_t(random() % 5);
      a.transDate = dbDateTime(time_t(100 + random() % 120));
      a.price = double(random() % 10) / 2;
      articles.push_back(insert(a).getOid());
    }
    tarvoCursor<Article> cursor(dbCursorForUpdate);
    // Every 7th article (0, 7, ... 63) is updated, so its entries in the quantity and name indices
    // are moved.
    for (size_t i = 0; i < articles.size(); i += 7) {
      cursor.at(dbReference<Article>(articles[i]));
      cursor->quantity += 3;
      cursor->name = "abc";
      cursor.update();
    }
    // Every 9th article from 3 (3, 12, ... 57), seven in all, is removed. Article 21 is both
    // updated and removed.
    for (size_t i = 3; i < articles.size(); i += 9) {
      cursor.at(dbReference<Article>(articles[i]));
      cursor.removeCurrent();
    }
    db->commit();
  }

  // The ids come back in the order the cursor walks them, so ordered queries can be checked.
  std::vector<oid_t> select(dbQuery& query) {
    dbCursor<Article> cursor;
    cursor.selectWith(query);
    return walk(cursor);
  }

  std::unique_ptr<dbTableDescriptor> articleTable;
  std::vector<oid_t> articles;
};

// A condition and, when it orders, the key it orders by.
struct SelectionCase {
  std::string text;
  const char* orderKey;  // "quantity", "name", "stamp", or none
  bool descending;
};

TEST_F(Selections, IndexPathEqualsScanPath) {
  fillArticles();
  // ff is used to build LIKE patterns whose prefix contains byte 255.
  const std::string ff = "\xff";
  const SelectionCase cases[] = {
      {"barcode='B3'", nullptr, false},
      {"barcode='B3' or barcode='B5'", nullptr, false},
      {"barcode='B3' or barcode='B3'", nullptr, false},
      {"barcode='B4' or quantity=2 or name like 'b%'", nullptr, false},
      {"barcode like '%1'", nullptr, false},
      {"barcode like 'B1'", nullptr, false},
      {"barcode like 'B1%'", nullptr, false},
      {"barcode='B3' and quantity > 4", nullptr, false},
      {"quantity = 7", nullptr, false},
      {"quantity between 5 and 5", nullptr, false},
      {"quantity between 3 and 9", nullptr, false},
      {"quantity between 9 and 3", nullptr, false},
      {"quantity < 5", nullptr, false},
      {"quantity <= 5", nullptr, false},
      {"quantity > 5", nullptr, false},
      {"quantity >= 5", nullptr, false},
      {"quantity = 5000000000", nullptr, false},
      {"quantity < 5000000000", nullptr, false},
      {"quantity > -5000000000", nullptr, false},
      {"shelf < 40000", nullptr, false},
      {"shelf = 65538", nullptr, false},
      {"transDate.stamp between 150 and 150", nullptr, false},
      {"transDate.stamp between 120 and 180", nullptr, false},
      {"transDate.stamp > 5000000000", nullptr, false},
      {"transDate.stamp < 150 and quantity > 3", nullptr, false},
      {"price > 1.5", nullptr, false},
      {"price between 2 and 4", nullptr, false},
      {"name like 'ab%'", nullptr, false},
      {"name like 'a" + ff + "%'", nullptr, false},
      {"name like '" + ff + "%'", nullptr, false},
      {"name like 'a_c%'", nullptr, false},
      {"name like 'a%c'", nullptr, false},
      {"name like 'a%c' and quantity > 2", nullptr, false},
      {"name like '%'", nullptr, false},
      {"name like '%c'", nullptr, false},
      {"name like 'abc'", nullptr, false},
      {"name like 'a\\_c' escape '\\'", nullptr, false},
      {"name >= 'b'", nullptr, false},
      {"name < 'b' and quantity > 3", nullptr, false},
      {"quantity > 3 and name < 'b'", nullptr, false},
      {"quantity > 2 order by quantity", "quantity", false},
      {"quantity > 2 order by quantity desc", "quantity", true},
      {"quantity > 2 order by name", "name", false},
      {"order by name", "name", false},
      {"order by name desc", "name", true},
      {"name like 'a%' order by name desc", "name", true},
      {"barcode = 'B3' order by quantity", "quantity", false},
      {"barcode = 'B3' or barcode = 'B7' order by transDate.stamp desc", "stamp", true},
      {"transDate.stamp between 120 and 180 order by transDate.stamp desc", "stamp", true},
      {"transDate.stamp between 120 and 180 order by transDate.stamp", "stamp", false},
      {"quantity < 6 order by transDate.stamp desc", "stamp", true},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.text);
    dbQuery query(c.text.c_str());
    // Each condition is selected once with index choice allowed and once without. The second run
    // must not touch any index, which the counter checks below show.
    dbIndexChoice::enabled = true;
    dbSelectionCounters before = dbSelectionCounters::current;
    std::vector<oid_t> indexed = select(query);
    // Either an index search or a tree walk counts as using an index. The flag only labels a
    // mismatch.
    bool usedIndex = dbSelectionCounters::current.indexSearches != before.indexSearches ||
                     dbSelectionCounters::current.treeWalks != before.treeWalks;
    dbIndexChoice::enabled = false;
    dbSelectionCounters middle = dbSelectionCounters::current;
    std::vector<oid_t> scanned = select(query);
    EXPECT_EQ(dbSelectionCounters::current.indexSearches, middle.indexSearches);
    EXPECT_EQ(dbSelectionCounters::current.treeWalks, middle.treeWalks);
    dbIndexChoice::enabled = true;
    // The commit ends the transaction between cases. The keys lambda below commits after reading
    // too.
    db->commit();

    // The two paths are compared as sorted sets, because only ordered queries promise an order.
    std::vector<oid_t> a = indexed, b = scanned;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "index " << (usedIndex ? "used" : "not used");
    // After sorting, two equal neighbours mean an id was selected twice, as "barcode='B3' or
    // barcode='B3'" could cause.
    EXPECT_TRUE(std::adjacent_find(a.begin(), a.end()) == a.end()) << "an id selected twice";
    if (c.orderKey == nullptr) continue;

    // Both in the order asked for; records with equal keys may come in any order.
    auto keys = [&](const std::vector<oid_t>& ids) {
      std::vector<std::pair<int64_t, std::string>> out;
      dbCursor<Article> cursor;
      for (oid_t oid : ids) {
        Article* art = cursor.at(dbReference<Article>(oid));
        std::string key = c.orderKey;
        if (key == "quantity") out.emplace_back(art->quantity, "");
        if (key == "name") out.emplace_back(0, art->name);
        if (key == "stamp") out.emplace_back(art->transDate.getStamp(), "");
      }
      db->commit();
      return out;
    };
    auto indexedKeys = keys(indexed);
    // Records with equal keys may differ in order between the paths, so only the key sequences
    // must match.
    EXPECT_EQ(indexedKeys, keys(scanned));
    std::vector<std::pair<int64_t, std::string>> expected = indexedKeys;
    std::sort(expected.begin(), expected.end());
    // A descending query is checked against the ascending sort reversed.
    if (c.descending) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(indexedKeys, expected);
  }
}

TEST_F(Selections, IndicesAnswerWhatTheyCan) {
  fillArticles();
  struct Expectation {
    const char* text;
    // These are the expected increases in each selection counter while one query runs.
    uint64_t indexSearches, treeWalks, scans, sorts;
  };
  // Some conditions no index can answer, such as a suffix LIKE or a quantity beyond int32, and
  // these count one scan. An ORDER BY that no index search covers walks its key's tree instead of
  // sorting. An ordered result that comes from another key's index search adds one sort.
  const Expectation cases[] = {
      {"barcode='B3'", 1, 0, 0, 0},
      {"barcode='B3' or barcode='B5'", 2, 0, 0, 0},
      {"barcode like '%1'", 0, 0, 1, 0},
      {"quantity = 5000000000", 0, 0, 1, 0},
      {"transDate.stamp between 120 and 180 order by transDate.stamp desc", 1, 0, 0, 0},
      {"transDate.stamp between 120 and 180 order by quantity", 1, 0, 0, 1},
      {"quantity > 1 order by transDate.stamp", 1, 0, 0, 1},
      {"barcode like '%1' order by transDate.stamp desc", 0, 1, 0, 0},
      {"name like 'ab%'", 1, 0, 0, 0},
      {"order by price", 0, 1, 0, 0},
  };
  for (const Expectation& e : cases) {
    SCOPED_TRACE(e.text);
    dbQuery query(e.text);
    dbSelectionCounters before = dbSelectionCounters::current;
    select(query);
    const dbSelectionCounters& after = dbSelectionCounters::current;
    EXPECT_EQ(after.indexSearches - before.indexSearches, e.indexSearches);
    EXPECT_EQ(after.treeWalks - before.treeWalks, e.treeWalks);
    EXPECT_EQ(after.scans - before.scans, e.scans);
    EXPECT_EQ(after.sorts - before.sorts, e.sorts);
    db->commit();
  }
}

// The prefix bounds must reach every name that continues a prefix ending in byte 255. Each pattern
// must also be answered by exactly one index search.
TEST_F(Selections, PrefixEndingInByte255FindsEveryContinuation) {
  const char* const names[] = {"a\xff", "a\xff\xff\xff\xff\xff" "b", "a\xfe\xff", "b", "\xff\xff\xff\xff\xff\xff"};
  for (const char* name : names) {
    Article a;
    a.name = name;
    insert(a);
  }
  struct Expectation {
    std::string pattern;
    int count;
  };
  // For example, "a%" matches the two names starting "a" followed by 255 and the one starting "a"
  // followed by 254, giving 3.
  const Expectation cases[] = {{"a\xff%", 2}, {"a%", 3}, {"\xff%", 1}, {"\xff\xff\xff\xff\xff%", 1}, {"a\xfe%", 1}};
  for (const Expectation& e : cases) {
    SCOPED_TRACE(e.pattern);
    dbQuery query;
    // The pattern is bound as a value rather than written into the query text.
    query.appendText("name like ").bindValue(e.pattern);
    dbSelectionCounters before = dbSelectionCounters::current;
    EXPECT_EQ(select(query).size(), size_t(e.count));
    EXPECT_EQ(dbSelectionCounters::current.indexSearches, before.indexSearches + 1);
  }
}

TEST_F(Selections, BoundVariablesAreKeys) {
  fillArticles();
  dbQuery byBarcode;
  std::string barcode = "B3";
  byBarcode.appendText("barcode=").bindString(barcode.c_str());
  dbQuery byText("barcode='B3'");
  // The bound string and the literal must select the same ids in the same order.
  EXPECT_EQ(select(byBarcode), select(byText));
  EXPECT_FALSE(select(byText).empty());

  int32_t from = 120, till = 180;
  dbQuery range;
  // addInt4 keeps pointers to from and till, so the query reads whatever they hold when it runs.
  range.appendText("transDate.stamp between ").addInt4(&from).appendText(" and ").addInt4(&till);
  dbQuery rangeText("transDate.stamp between 120 and 180");
  std::vector<oid_t> a = select(range), b = select(rangeText);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  from = till = 5000;  // read when the query runs
  EXPECT_TRUE(select(range).empty());
}

TEST_F(Selections, EmptyConditionSelectsAllRecords) {
  addGoods(5);
  dbCursor<Goods> cursor;
  dbQuery all("");
  // A condition with no text selects the whole table in all-records mode. Adding an ORDER BY
  // switches to a selection.
  EXPECT_EQ(cursor.selectWith(all), 5);
  EXPECT_TRUE(cursor.isInAllRecordsMode());
  EXPECT_EQ(cursor.selectWhere("order by id desc"), 5);
  EXPECT_FALSE(cursor.isInAllRecordsMode());
  EXPECT_EQ(cursor.get()->id, 5);
  // Quantities are 10 to 50 in steps of 10, so three are at least 30.
  EXPECT_EQ(cursor.selectWhere("quantity >= 30"), 3);
}

TEST_F(Selections, CurrentEqualsReference) {
  std::vector<oid_t> goods = addGoods(3);
  oid_t voucher = addVoucher(1, 1);
  dbReference<Goods> ref(goods[1]);
  dbQuery query;
  // The reference is bound by address. Reassigning ref below changes what the same query selects.
  query.appendText("current = ").addReference(&ref);
  dbCursor<Goods> cursor;
  EXPECT_EQ(cursor.selectWith(query), 1);
  EXPECT_EQ(cursor.get()->id, 2);
  ref = dbReference<Goods>(voucher);  // another table's record
  EXPECT_EQ(cursor.selectWith(query), 0);
  // An id far past any row finds no record and selects nothing.
  ref = dbReference<Goods>(0x7FFFFFF0);
  EXPECT_EQ(cursor.selectWith(query), 0);
}

TEST_F(Selections, StartFromFollowsReferences) {
  // g1 -> (g2, g3), g2 -> (g4), g4 -> (g1): a depth-first walk, each once.
  std::vector<oid_t> g = addGoods(5);
  // link replaces a row's parts array with references to the given rows and updates it at once.
  auto link = [&](oid_t from, std::vector<oid_t> to) {
    dbCursor<Goods> cursor(dbCursorForUpdate);
    cursor.at(dbReference<Goods>(from));
    dbArray<dbReference<Goods>> parts;
    for (oid_t oid : to) parts.append(dbReference<Goods>(oid));
    cursor->parts = parts;
    cursor.update();
  };
  link(g[0], {g[1], g[2]});
  link(g[1], {g[3]});
  link(g[3], {g[0]});
  db->commit();
  dbCursor<Goods> cursor;
  // Four rows are reached. g[4] has no incoming link. The walk is depth-first, and g[0], reached
  // again from g[3], is not listed a second time.
  EXPECT_EQ(cursor.selectWhere("start from first follow by parts"), 4);
  EXPECT_EQ(walk(cursor), (std::vector<oid_t>{g[0], g[1], g[3], g[2]}));
  // Without FOLLOW BY, START FROM selects only the starting row.
  EXPECT_EQ(cursor.selectWhere("start from last"), 1);
  EXPECT_EQ(cursor.currentId(), g[4]);
  // The condition drops g[1] (quantity 20) from the result but not from the walk, so g[3], reached
  // through g[1], is still selected.
  EXPECT_EQ(cursor.selectWhere("quantity <> 20 start from first follow by parts"), 3);
  EXPECT_EQ(walk(cursor), (std::vector<oid_t>{g[0], g[3], g[2]}));
}

// Selecting among ids the caller holds: their order is kept, ids that are no
// rows of the table are passed by, and the query's own order still wins.
TEST_F(Selections, AmongGivenIdsKeepsTheirOrder) {
  std::vector<oid_t> g = addGoods(5);  // quantities 10 to 50
  oid_t voucher = addVoucher(1, 1);
  oid_t removed = addGoods(1, 9).front();
  db->commit();
  {
    dbCursor<Goods> remover(dbCursorForUpdate);
    remover.at(dbReference<Goods>(removed));
    remover.removeCurrent();
  }
  db->commit();
  // The given ids mix goods rows out of order with a voucher, zero, a removed row and an id past
  // the index. Only the goods rows can survive.
  const std::vector<oid_t> given = {g[3], voucher, g[0], 0, g[2], removed, 0x7FFFFFF0, g[4], g[1]};
  struct Case {
    const char* query;
    std::vector<oid_t> expected;
  };
  const Case cases[] = {
      {"quantity >= 30", {g[3], g[2], g[4]}},
      {"", {g[3], g[0], g[2], g[4], g[1]}},
      {"quantity >= 30 order by id desc", {g[4], g[3], g[2]}},
      {"quantity > 1000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    dbCursor<Goods> cursor;
    dbQuery query(c.query);
    // Without an ORDER BY the result keeps the given order. With one, the query's order replaces
    // it.
    EXPECT_EQ(cursor.selectAmong(query, given), int(c.expected.size()));
    EXPECT_EQ(walk(cursor), c.expected);
    if (c.expected.empty()) continue;
    cursor.first();
    cursor.fetch();  // the first record, read by the table's layout
    // The expected id is the row's place in g plus one, since addGoods numbers from 1.
    EXPECT_EQ(cursor.get()->id, int32_t(std::find(g.begin(), g.end(), c.expected.front()) - g.begin()) + 1);
  }
  dbCursor<Goods> cursor;
  dbQuery broken("quantity >");
  // The compile error is written to stderr. Capturing it keeps the test output quiet, and the
  // message is not checked here.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cursor.selectAmong(broken, given), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(cursor.hasCurrent());
}

// Ids kept from a selection with the database's freed-ids mark are taken as
// rows while the mark holds; a removal, a rollback or a new open passes it.
TEST_F(Selections, AmongKeptIdsTrustsTheMarkOnlyWhileItHolds) {
  std::vector<oid_t> g = addGoods(4);  // quantities 10 to 40
  db->commit();
  dbCursor<Goods> cursor;
  ASSERT_EQ(cursor.selectWhere("order by id desc"), 4);
  std::vector<oid_t> kept = walk(cursor);
  // The mark is read after the selection is made. Ids kept from it are taken as rows without
  // checking only while getIdsFreed still returns it.
  uint64_t mark = db->getIdsFreed();
  db->commit();

  dbQuery query("quantity >= 20");
  // g[0] has quantity 10 and fails the condition. The rest keep the descending order of the kept
  // ids.
  EXPECT_EQ(cursor.selectAmong(query, kept, mark), 3);
  EXPECT_EQ(walk(cursor), (std::vector<oid_t>{g[3], g[2], g[1]}));
  db->commit();

  // g[2]'s id freed and given to a voucher: the mark has passed, so the kept
  // ids are checked and the voucher is not read as goods.
  {
    dbCursor<Goods> remover(dbCursorForUpdate);
    remover.at(dbReference<Goods>(g[2]));
    remover.removeCurrent();
  }
  ASSERT_EQ(addVoucher(5, 5), g[2]) << "the freed id was not reused; the case shows nothing";
  db->commit();
  EXPECT_NE(db->getIdsFreed(), mark);
  // The voucher now holds g[2]'s id and fails the check, leaving g[3] and g[1].
  EXPECT_EQ(cursor.selectAmong(query, kept, mark), 2);
  EXPECT_EQ(walk(cursor), (std::vector<oid_t>{g[3], g[1]}));
  db->commit();

  uint64_t before = db->getIdsFreed();
  addGoods(1, 9);
  // The rollback frees the id the added row took, and the mark must move with it.
  db->rollback();
  EXPECT_NE(db->getIdsFreed(), before) << "a rollback";
  before = db->getIdsFreed();
  dbOidTableMap::forget(*db);
  closeDatabase();
  registerTables();
  openDatabase();
  EXPECT_NE(db->getIdsFreed(), before) << "a new open";
}

TEST_F(Selections, ConditionThatDoesNotCompileSelectsNothingAndLocksNothing) {
  addGoods(3);
  db->commit();
  dbCursor<Goods> cursor;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cursor.selectWhere("quantity >"), 0);
  std::string message = testing::internal::GetCapturedStderr();
  // The parser's message must name the fault, and the cursor must end with no record and no lock
  // held.
  EXPECT_NE(message.find("operand expected"), std::string::npos) << message;
  EXPECT_FALSE(cursor.hasCurrent());
  dbDatabase::LockState state = db->getLockState();
  EXPECT_EQ(state.readers + state.writers, 0u);
}

}  // namespace
}  // namespace varnel::test
