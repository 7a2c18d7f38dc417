// The category, branch and employee lists with their editors, driven as a
// user would against a real server: what is stored, what each refusal says,
// and the picker mode.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/forms/branch_form.h"
#include "client/forms/branch_list_form.h"
#include "client/forms/category_form.h"
#include "client/forms/category_list_form.h"
#include "client/forms/employee_form.h"
#include "client/forms/employee_list_form.h"
#include "client/preview/print_preview_form.h"
#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "platform/forms/test_support.h"
#include "client/forms/client_globals.h"
#include "client/forms/client_setup_form.h"
#include "client/forms/main_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/settings_menu_form.h"
#include "client/requests/delete_request.h"
#include "client/requests/get_request.h"
#include "client/requests/update_request.h"
#include "logged_in_client.h"
#include "print_preview_fixture.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "server/operations/password_hash.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Stored fields of a record, copied out of the database.
struct Stored {
  // Set only when the query matches exactly one record. With no match, or with two or more, every
  // field below keeps its zero default.
  bool found = false;
  int32_t oid = 0;
  std::string id, name;
  // These and the next line's fields are copied only for Employee records; other kinds leave them
  // zero.
  int32_t permission = 0, insertPermission = 0, updatePermission = 0, deletePermission = 0;
  int32_t branch = 0, hdsn = 0;
  // Copied only for Branch records.
  int32_t poId = 0;
  // The record's version as stored. An accepted change raises it by one, and a save that carries
  // an older version is refused.
  int8_t version = 0;
};

// Adds helpers to the logged-in client fixture. They read records straight from the server's
// database, save a record on the separate admin connection to act as another user, open lists as
// the settings menu does, and find grid rows and message texts.
class MasterForms : public test::LoggedInClient {
 public:

  // Reads the one record whose field equals value, inside inspect so the read runs against the
  // server's database. The value is bound, not spliced into the query text, so a quote in a name
  // is compared as an ordinary character.
  template <class Record>
  Stored stored(const std::string& field, const std::string& value) {
    Stored s;
    inspect([&] {
      dbCursor<Record> cursor(dbCursorForUpdate);
      dbQuery query;
      query.appendText(field + "=").bindValue(value);
      // A lookup on a field shared by several records counts as not found, not as the first match.
      if (cursor.selectWith(query) != 1) return;
      s.found = true;
      // Narrowed to int32_t so it compares directly with the oids used in requests and returned by
      // add helpers.
      s.oid = int32_t(cursor.currentId());
      s.id = cursor->id;
      s.name = cursor->name;
      s.version = cursor->version;
      // A compile-time branch, so fields that exist only on Employee are never named for the other
      // record types.
      if constexpr (std::is_same_v<Record, Employee>) {
        s.permission = cursor->permission;
        s.insertPermission = cursor->insertPermission;
        s.updatePermission = cursor->updatePermission;
        s.deletePermission = cursor->deletePermission;
        s.branch = int32_t(cursor->branch.getOid());
        s.hdsn = cursor->hdsn;
      }
      if constexpr (std::is_same_v<Record, Branch>) s.poId = cursor->poId;
    });
    return s;
  }

  // Another user saves the record as fetched, on a connection of its own:
  // its version moves on.
  template <class Record>
  void changedElsewhere(std::string_view kind, int32_t oid) {
    // This goes through admin, not the main window's connection, so an editor already open on that
    // connection keeps the older version. An ASSERT failing here returns only from this helper.
    auto received = getRecord<Record>(*admin, kind, oid);
    ASSERT_TRUE(received.has_value());
    ASSERT_EQ(updateRecord(*admin, kind, oid, received->record).result, UpdateResult::done);
  }

  // A list as the settings menu opens it, over the main window's connection.
  template <class List>
  std::unique_ptr<List> openList() {
    // The list gets the main window as parent and shares its connection. fetch fills the grid;
    // without it rowOf finds nothing.
    auto list = std::make_unique<List>(MainForm, &MainForm->connection);
    list->fetch();
    return list;
  }

  // Makes a product that refers to the category, or has a line for the branch, so that record
  // counts as in use. A zero category first creates a fresh one. Names share the seeded counter:
  // on a first call with category 0 the category is "C1" and the product "P2".
  void seedProduct(int32_t category, int32_t branch) {
    if (category == 0) category = addCategory("C" + std::to_string(++seeded));
    std::vector<Line> lines;
    if (branch != 0) lines.push_back({branch, 0, 0});
    addProduct("P" + std::to_string(++seeded), category, 0, lines);
  }
  // Inserts a message directly in the server's database with this employee as sender, which keeps
  // the employee in use.
  void seedMessageFrom(int32_t employee) {
    RunningServer::seed([&] {
      EmpMsg msg;
      msg.from = dbReference<Employee>(oid_t(employee));
      msg.message = "hello";
      insert(msg);
    });
  }

  // The data row whose column col reads text; 0 when none.
  static int rowOf(const TMasterListForm& list, int col, const std::string& text) {
    // Starts at row 1 to skip the header row and returns the first match. The 0 it returns for no
    // match is what select's ASSERT_GT rejects.
    for (int row = 1; row < list.grid->rowCount(); ++row) {
      if (list.grid->cell(col, row) == text) return row;
    }
    return 0;
  }
  static void select(TMasterListForm& list, int row) {
    // Row 0 means rowOf found nothing, so the test stops here instead of selecting the header.
    ASSERT_GT(row, 0);
    ASSERT_TRUE(list.grid->setCursorCell(1, row));
  }

  // The text of the message box the responder answered as shown form k.
  static std::string message(const ScriptedResponder& r, size_t k) {
    // shown() lists every form the responder met, in order. Index 0 is usually the editor and 1
    // the box that followed. An index past the end, or a form with no labels, gives "(none)", so a
    // missing box fails as a readable mismatch.
    if (k >= r.shown().size() || r.shown()[k].labels.empty()) return "(none)";
    return r.shown()[k].labels.front();
  }

  // Shared by every seeded category and product, so names within one test never collide.
  int seeded = 0;
};

// ---- one table over the three kinds ----

struct KindCase {
  // Also names the instantiated test and is what PrintTo prints.
  const char* title;
  // Returns the list already fetched, as openList does.
  std::function<std::unique_ptr<TMasterListForm>(MasterForms&)> open;
  int keyColumn;  // the unique text (name, or login id) in the grid
  // Types the unique text (and whatever else a new record needs) into the editor.
  std::function<void(Form&, const std::string&)> fill;
  // Reads the key back out of the editor, so a reshown editor can be checked for the text the user
  // typed.
  std::function<std::string(Form&)> typedKey;
  // Looks up by name for categories and branches, and by id for employees.
  std::function<Stored(MasterForms&, const std::string&)> stored;
  // Saves the record on another connection so its version moves on under an open editor.
  std::function<void(MasterForms&, int32_t)> changedElsewhere;
  // Makes the record with this oid used by another record.
  std::function<void(MasterForms&, int32_t)> useIt;
  // The expected text of the refusal box for a record in use, built from the key. The employee
  // text ends with a closing quote; the other two end with the key.
  std::function<std::string(const std::string& key)> refusal;
  // When true, the first two inserts must get ids "101" and "102".
  bool numbered;  // the server numbers a new record from 101
};

// Gives gtest a readable name for the parameter in failure messages. Without it, gtest would try
// to print the struct itself, which holds std::function members.
void PrintTo(const KindCase& kind, std::ostream* os) { *os << kind.title; }

// Each test runs once per KindCase, over a fresh logged-in server.
class MasterFormsKinds : public MasterForms, public testing::WithParamInterface<KindCase> {};

TEST_P(MasterFormsKinds, InsertDuplicateChangeConflictAndDelete) {
  // One walk through insert, duplicate, change, stale change and delete. Each step depends on the
  // records left by the one before.
  const KindCase& kind = GetParam();
  std::unique_ptr<TMasterListForm> list = kind.open(*this);
  // A quote is only a character: the server binds the values it compares.
  const std::string first = big5("甲'一"), second = big5("乙二"), renamed = big5("丙三");

  // Two inserts.
  for (const std::string& key : {first, second}) {
    // A fresh responder per insert. Zero unanswered means the editor saved and closed with no box
    // in between.
    ScriptedResponder r;
    r.add([&](Form& f) { kind.fill(f, key); forms::pressKey(&f, Qt::Key_F2); });
    list->insertAction->execute();
    EXPECT_EQ(r.unanswered(), 0);
    EXPECT_GT(rowOf(*list, kind.keyColumn, key), 0) << kind.title;
  }
  // first carries a quote, so finding it stored shows the quote reached the server as plain text.
  Stored one = kind.stored(*this, first), two = kind.stored(*this, second);
  ASSERT_TRUE(one.found && two.found);
  if (kind.numbered) {
    // The server numbered the two new records in order from 101.
    EXPECT_EQ(one.id, "101");
    EXPECT_EQ(two.id, "102");
  }

  // A duplicate: the message, then the editor again with the typed text.
  {
    // Expected sequence: the editor at index 0, the duplicate message at 1 answered with F4, then
    // the editor again at 2, which must still hold the typed key and is closed with Escape.
    ScriptedResponder r;
    r.add([&](Form& f) { kind.fill(f, first); forms::pressKey(&f, Qt::Key_F2); });
    r.answerWithKey(Qt::Key_F4);
    std::string again;
    r.add([&](Form& f) { again = kind.typedKey(f); forms::pressKey(&f, Qt::Key_Escape); });
    list->insertAction->execute();
    EXPECT_EQ(message(r, 1), big5("編號已存在."));
    EXPECT_EQ(again, first);
    EXPECT_EQ(r.unanswered(), 0);
  }

  // A change is stored and shown.
  select(*list, rowOf(*list, kind.keyColumn, second));
  {
    // With second's row selected, the update action opens its editor; F2 saves renamed over it.
    ScriptedResponder r;
    r.add([&](Form& f) { kind.fill(f, renamed); forms::pressKey(&f, Qt::Key_F2); });
    list->updateAction->execute();
    EXPECT_EQ(r.unanswered(), 0);
  }
  // The same oid with the version one higher shows the record was changed in place, not deleted
  // and added again.
  Stored changed = kind.stored(*this, renamed);
  EXPECT_TRUE(changed.found);
  EXPECT_EQ(changed.oid, two.oid);
  EXPECT_EQ(changed.version, two.version + 1);
  EXPECT_GT(rowOf(*list, kind.keyColumn, renamed), 0);

  // Another user changed it while the editor was open: -3, nothing stored.
  select(*list, rowOf(*list, kind.keyColumn, renamed));
  {
    // The other connection saves the record only after the editor has opened, so the editor still
    // holds the older version and its save is refused.
    ScriptedResponder r;
    r.add([&](Form& f) {
      kind.changedElsewhere(*this, two.oid);
      kind.fill(f, big5("丁四"));
      forms::pressKey(&f, Qt::Key_F2);
    });
    r.answerWithKey(Qt::Key_F4);
    list->updateAction->execute();
    EXPECT_EQ(message(r, 1), big5("版本錯誤, 這資料已被其他用戶更改了."));
    // Unlike a duplicate, a version refusal does not reopen the editor: only the editor and the
    // message are shown.
    EXPECT_EQ(r.shown().size(), 2u);  // the editor is not shown again
  }
  // The record is still found under renamed, so the refused text was not stored.
  EXPECT_TRUE(kind.stored(*this, renamed).found);

  // A record in use is kept; an unused one goes.
  kind.useIt(*this, one.oid);
  select(*list, rowOf(*list, kind.keyColumn, first));
  {
    ScriptedResponder r;
    // The first box asks to confirm the delete; answering it with F4 sends the request.
    r.answerWithKey(Qt::Key_F4);  // yes
    r.answerWithKey(Qt::Key_F4);  // the refusal
    list->deleteAction->execute();
    EXPECT_EQ(message(r, 1), kind.refusal(first));
  }
  // The refusal left the record in the database.
  EXPECT_TRUE(kind.stored(*this, first).found);
  select(*list, rowOf(*list, kind.keyColumn, renamed));
  {
    // Only the confirmation appears; no refusal follows for an unused record.
    ScriptedResponder r;
    r.answerWithKey(Qt::Key_F4);
    list->deleteAction->execute();
    EXPECT_EQ(r.shown().size(), 1u);
  }
  EXPECT_FALSE(kind.stored(*this, renamed).found);
  // The list was refreshed: the deleted row is gone and the kept one remains.
  EXPECT_EQ(rowOf(*list, kind.keyColumn, renamed), 0);
  EXPECT_GT(rowOf(*list, kind.keyColumn, first), 0);
}

// The category name sits in grid column 2. A product in the category makes it in use.
KindCase categoryCase() {
  return {"category",
          [](MasterForms& t) -> std::unique_ptr<TMasterListForm> { return t.openList<TProductCategoryListForm>(); },
          2,
          [](Form& f, const std::string& key) { dynamic_cast<TProductCategoryForm&>(f).name->setText(key); },
          [](Form& f) { return dynamic_cast<TProductCategoryForm&>(f).name->text(); },
          [](MasterForms& t, const std::string& key) { return t.stored<ProductCategory>("name", key); },
          [](MasterForms& t, int32_t oid) { t.changedElsewhere<ProductCategory>(kinds::kProductCategory, oid); },
          [](MasterForms& t, int32_t oid) { t.seedProduct(oid, 0); },
          [](const std::string& key) { return big5("無法刪除 '") + key; },
          true};
}

// The branch name sits in grid column 2. A product with a line for the branch makes it in use.
KindCase branchCase() {
  return {"branch",
          [](MasterForms& t) -> std::unique_ptr<TMasterListForm> { return t.openList<TBranchListForm>(); },
          2,
          [](Form& f, const std::string& key) { dynamic_cast<TBranchForm&>(f).name->setText(key); },
          [](Form& f) { return dynamic_cast<TBranchForm&>(f).name->text(); },
          [](MasterForms& t, const std::string& key) { return t.stored<Branch>("name", key); },
          [](MasterForms& t, int32_t oid) { t.changedElsewhere<Branch>(kinds::kBranch, oid); },
          [](MasterForms& t, int32_t oid) { t.seedProduct(0, oid); },
          [](const std::string& key) { return big5("無法刪除 '") + key; },
          true};
}

// The login id sits in grid column 1 and is typed, so the server does not number employees.
KindCase employeeCase() {
  return {"employee",
          [](MasterForms& t) -> std::unique_ptr<TMasterListForm> { return t.openList<TEmployeeListForm>(); },
          1,
          [](Form& f, const std::string& key) {
            // The name is always set as well, since a new employee needs one.
            auto& editor = dynamic_cast<TEmployeeForm&>(f);
            editor.id->setText(key);
            editor.name->setText(big5("員工"));
            // A password is typed only on insert, where one is required. An empty password on
            // update keeps the old one.
            if (editor.mode == EditorMode::insert) editor.password->setText("SECRET");
          },
          [](Form& f) { return dynamic_cast<TEmployeeForm&>(f).id->text(); },
          [](MasterForms& t, const std::string& key) { return t.stored<Employee>("id", key); },
          [](MasterForms& t, int32_t oid) { t.changedElsewhere<Employee>(kinds::kEmployee, oid); },
          [](MasterForms& t, int32_t oid) { t.seedMessageFrom(oid); },
          [](const std::string& key) { return big5("無法刪除編號 '") + key + "'"; },
          false};
}

// The name generator appends each title to the test name, so the three runs are reported as
// category, branch and employee.
INSTANTIATE_TEST_SUITE_P(Kinds, MasterFormsKinds, testing::Values(categoryCase(), branchCase(), employeeCase()),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.title); });

// ---- branches ----

TEST_F(MasterForms, EnterInTheNameFillsOnlyTheEmptyPrefixes) {
  // The editor stands alone, with no list and no server, so only its own key handling is under
  // test.
  TBranchForm editor(nullptr);
  editor.so->setText("OUT");
  editor.name->setText("NORTH");
  // Return in the name copies it into po and shift, which were empty, and leaves so, which already
  // read "OUT".
  forms::pressKey(editor.name, Qt::Key_Return);
  EXPECT_EQ(editor.po->text(), "NORTH");
  EXPECT_EQ(editor.so->text(), "OUT");
  EXPECT_EQ(editor.shift->text(), "NORTH");
  EXPECT_EQ(editor.name->text(), "NORTH");  // the key itself is swallowed
  // After the Return, the counter field reads "10000".
  EXPECT_EQ(editor.poId->text(), "10000");
}

// A counter that is not a whole number is caught in the editor. A box reports it, focus goes back
// to soId, and no branch reaches the database.
TEST_F(MasterForms, BadCounterStopsTheSaveBeforeAnythingIsSent) {
  auto list = openList<TBranchListForm>();
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& editor = dynamic_cast<TBranchForm&>(f);
    editor.name->setText("EAST");
    editor.soId->setText("12x");
    forms::pressKey(&f, Qt::Key_F2);
  });
  r.answerWithKey(Qt::Key_F4);
  r.add([](Form& f) {  // the editor, still open
    EXPECT_EQ(f.focusWidget(), dynamic_cast<TBranchForm&>(f).soId);
    forms::pressKey(&f, Qt::Key_Escape);
  });
  list->insertAction->execute();
  EXPECT_EQ(message(r, 1), "'12x' is not a valid integer value");
  EXPECT_EQ(r.shown().size(), 2u);
  // Every scripted step was used, so no further form was expected.
  EXPECT_EQ(r.stepsLeft(), 0u);
  EXPECT_EQ(countOf("Branch"), 0);
}

// Sends one goods-in document for the branch; returns its number text.
std::string goodsIn(test::TestClient& client, int32_t branch, int32_t product) {
  PO doc;
  doc.branch = dbReference<Branch>(oid_t(branch));
  PayloadWriter out;
  out.putText(kinds::kPO);
  writeRecord(doc, out);
  out.putInt(1);  // one line: one piece of the product
  out.putInt(product);
  out.putInt(1);
  // Clears what an earlier call left in the buffer before appending the new payload.
  client.c.reset();
  client.c.append(out.data(), out.size());
  // A failed call, or a negative first reply value, gives "(refused)". Otherwise the reply's next
  // string is the document number.
  if (!client.call(6) || client.c.getInt() < 0) return "(refused)";
  return client.c.getString();
}

// The branch is added with prefix "N" and counter 10000. Setting the counter to 20000 in the
// editor makes the next goods-in document "N20000": the prefix followed by the counter.
TEST_F(MasterForms, CounterSetByHandNumbersTheNextDocument) {
  int32_t north = addBranch("NORTH", "N", 10000);
  int32_t product = addProduct("1", addCategory("C"), 0, {});
  auto list = openList<TBranchListForm>();
  select(*list, rowOf(*list, 2, "NORTH"));
  ScriptedResponder r;
  r.add([](Form& f) {
    dynamic_cast<TBranchForm&>(f).poId->setText("20000");
    forms::pressKey(&f, Qt::Key_F2);
  });
  list->updateAction->execute();
  EXPECT_EQ(branch(north).poId, 20000);
  EXPECT_EQ(goodsIn(*loggedIn("ADMIN", "QUILT"), north, product), "N20000");
}

// The counter starts at 500. A goods-in document taken elsewhere gets "N500" and moves the counter
// to 501, which also moves the branch's version. The editor still shows 500, so its save is
// refused and the counter cannot go back.
TEST_F(MasterForms, EditorOpenedBeforeANumberWasTakenCannotSetTheCounterBack) {
  int32_t north = addBranch("NORTH", "N", 500);
  int32_t product = addProduct("1", addCategory("C"), 0, {});
  auto list = openList<TBranchListForm>();
  select(*list, rowOf(*list, 2, "NORTH"));
  ScriptedResponder r;
  r.add([&](Form& f) {
    auto clerk = loggedIn("ADMIN", "QUILT");
    EXPECT_EQ(goodsIn(*clerk, north, product), "N500");  // numbered meanwhile, elsewhere
    dynamic_cast<TBranchForm&>(f).name->setText("NORTH 2");
    forms::pressKey(&f, Qt::Key_F2);  // still shows 500
  });
  r.answerWithKey(Qt::Key_F4);
  list->updateAction->execute();
  EXPECT_EQ(message(r, 1), big5("版本錯誤, 這資料已被其他用戶更改了."));
  // The counter stays at 501, and the rename typed in the same editor is not stored.
  EXPECT_EQ(branch(north).poId, 501);
  EXPECT_FALSE(stored<Branch>("name", "NORTH 2").found);

  // Opened again, the editor shows the counter as it is now.
  std::string shown;
  ScriptedResponder again;
  again.add([&](Form& f) {
    shown = dynamic_cast<TBranchForm&>(f).poId->text();
    forms::pressKey(&f, Qt::Key_Escape);
  });
  list->updateAction->execute();
  // A fresh editor reads the record again, so it shows the counter after the document was taken.
  EXPECT_EQ(shown, "501");
}

// An empty list gives only a "No record." box and no preview.
TEST_F(MasterForms, PrintsTheBranchList) {
  auto list = openList<TBranchListForm>();
  ScriptedResponder none;
  none.answerWithKey(Qt::Key_F4);
  list->printAction->execute();
  EXPECT_EQ(message(none, 0), "No record.");

  addBranch(big5("北區倉庫"), "N");
  addBranch(big5("南區倉庫"), "S");
  // The list must be fetched again before it prints the two new branches.
  list->fetch();
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    EXPECT_EQ(preview.headerSubtitle, big5("倉庫列表"));
    EXPECT_EQ(preview.headerThird, "");
    EXPECT_EQ(preview.lastLeftColumn, 2);
    // The print uses portrait layout, and columns up to index 2 are kept at the left.
    EXPECT_EQ(preview.GmPreview1->orientation(), print::Orientation::portrait);
    const print::Page& page = preview.GmPreview1->document().page(0);
    EXPECT_EQ(test::boxesWithText(page, big5("南區倉庫")).size(), 2u);  // id and name
    EXPECT_EQ(test::boxesWithText(page, big5("名稱")).size(), 1u);
    preview.closeForm();
  });
  list->printAction->execute();
  EXPECT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(r.unanswered(), 0);
}

// ---- employees ----

// Opens a new employee's editor, lets `edit` work on it, saves, and returns
// what was stored under the id.
Stored insertEmployee(MasterForms& t, TEmployeeListForm& list, const std::string& id,
                      const std::function<void(TEmployeeForm&)>& edit) {
  ScriptedResponder r;
  r.add([&](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    editor.id->setText(id);
    editor.name->setText("Name " + id);
    editor.password->setText("PW");
    edit(editor);
    forms::pressKey(&f, Qt::Key_F2);
  });
  list.insertAction->execute();
  EXPECT_EQ(r.unanswered(), 0);
  return t.stored<Employee>("id", id);
}

// Three editor rounds. A password of only spaces is refused and focus returns to the password.
// Then hdsn "A1" is refused and focus goes to hdsn. Then hdsn "0" saves.
TEST_F(MasterForms, NewEmployeeStartsWithEveryRightAndNeedsAPassword) {
  auto list = openList<TEmployeeListForm>();
  ScriptedResponder r;
  std::string hdsnShown;
  r.add([&](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    hdsnShown = editor.hdsn->text();
    editor.id->setText("CLERK");
    editor.name->setText("Clerk");
    editor.password->setText("   ");
    forms::pressKey(&f, Qt::Key_F2);
  });
  r.answerWithKey(Qt::Key_F4);
  r.add([](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    EXPECT_EQ(f.focusWidget(), editor.password);
    editor.password->setText("PW");
    editor.hdsn->setText("A1");
    forms::pressKey(&f, Qt::Key_F2);
  });
  r.answerWithKey(Qt::Key_F4);
  r.add([](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    EXPECT_EQ(f.focusWidget(), editor.hdsn);
    editor.hdsn->setText("0");
    forms::pressKey(&f, Qt::Key_F2);
  });
  list->insertAction->execute();
  ASSERT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(message(r, 1), big5("請輸入密碼."));
  EXPECT_EQ(message(r, 2), "'A1' is not a valid integer value");
  // The new editor's hdsn field starts as "0".
  EXPECT_EQ(hdsnShown, "0");
  Stored clerk = stored<Employee>("id", "CLERK");
  ASSERT_TRUE(clerk.found);
  // A new employee has every item ticked: six bits in permission, four in insert, one in update,
  // four in delete.
  EXPECT_EQ(clerk.permission, 0x3F);
  EXPECT_EQ(clerk.insertPermission, 0xF);
  EXPECT_EQ(clerk.updatePermission, 0x1);
  EXPECT_EQ(clerk.deletePermission, 0xF);
  EXPECT_EQ(clerk.hdsn, 0);
  EXPECT_EQ(clerk.branch, 0);
  // A positive login result means the new employee can log in with the typed password.
  EXPECT_GT(connect()->login("CLERK", "PW"), 0);
}

// Unticks one item per case: 6 + 4 + 1 + 4 = 15 cases. For list 1, item 2, employee "E12" must
// store insertPermission 0xF & ~(1 << 2) = 0xB, with the other three words full.
TEST_F(MasterForms, EachUntickedItemClearsItsOwnBit) {
  auto list = openList<TEmployeeListForm>();
  struct Case {
    int list;  // 0 permission, 1 insert, 2 update, 3 delete
    int item;
  };
  // Each case adds its own employee, so every case starts from full rights.
  std::vector<Case> cases;
  for (int i = 0; i < 6; ++i) cases.push_back({0, i});
  for (int i = 0; i < 4; ++i) cases.push_back({1, i});
  cases.push_back({2, 0});
  for (int i = 0; i < 4; ++i) cases.push_back({3, i});
  const int32_t full[4] = {0x3F, 0xF, 0x1, 0xF};
  for (const Case& c : cases) {
    const std::string id = "E" + std::to_string(c.list) + std::to_string(c.item);
    Stored e = insertEmployee(*this, *list, id, [&](TEmployeeForm& editor) {
      forms::CheckListBox* lists[4] = {editor.permission, editor.insertPermission, editor.updatePermission,
                                       editor.deletePermission};
      lists[c.list]->setChecked(c.item, false);
    });
    int32_t words[4] = {e.permission, e.insertPermission, e.updatePermission, e.deletePermission};
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(words[w], w == c.list ? full[w] & ~(1 << c.item) : full[w]) << id << " word " << w;
    }
    // And back: the editor ticks exactly the stored bits.
    select(*list, rowOf(*list, 1, id));
    ScriptedResponder r;
    r.add([&](Form& f) {
      auto& editor = dynamic_cast<TEmployeeForm&>(f);
      forms::CheckListBox* lists[4] = {editor.permission, editor.insertPermission, editor.updatePermission,
                                       editor.deletePermission};
      // Reopening the saved employee must tick exactly the stored bits, so editor and record agree
      // both ways.
      for (int w = 0; w < 4; ++w) EXPECT_EQ(int32_t(lists[w]->checkedBits()), words[w]) << id;
      forms::pressKey(&f, Qt::Key_Escape);
    });
    list->updateAction->execute();
  }
}

// Clearing items 1 and 5 stores permission 0x3F & ~0x22 = 0x1D. At the next login the main window
// disables the po and settings actions and keeps so and product enabled.
TEST_F(MasterForms, RightsSetInTheEditorAreWhatTheNextLoginEnables) {
  auto list = openList<TEmployeeListForm>();
  insertEmployee(*this, *list, "CLERK", [](TEmployeeForm& editor) {
    editor.permission->setChecked(1, false);  // 入貨管理
    editor.permission->setChecked(5, false);  // 進階管理
  });
  std::unique_ptr<TMainForm> clerk = logIn("CLERK", "PW");
  ASSERT_NE(clerk, nullptr);
  EXPECT_FALSE(clerk->poAction->enabled());
  EXPECT_FALSE(clerk->settingAction->enabled());
  EXPECT_TRUE(clerk->soAction->enabled());
  EXPECT_TRUE(clerk->productAction->enabled());
}

// An empty password on update keeps the stored one. A typed one replaces it, after which the old
// password's login returns -2.
TEST_F(MasterForms, PasswordIsKeptWhenLeftEmptyAndReplacedWhenTyped) {
  auto list = openList<TEmployeeListForm>();
  insertEmployee(*this, *list, "CLERK", [](TEmployeeForm&) {});
  ASSERT_GT(connect()->login("CLERK", "PW"), 0);

  auto change = [&](const std::string& password) {
    select(*list, rowOf(*list, 1, "CLERK"));
    ScriptedResponder r;
    r.add([&](Form& f) {
      auto& editor = dynamic_cast<TEmployeeForm&>(f);
      // The editor never fills the password field, even for a stored employee.
      EXPECT_EQ(editor.password->text(), "");  // never shown
      editor.name->setText("Clerk " + password);
      editor.password->setText(password);
      forms::pressKey(&f, Qt::Key_F2);
    });
    list->updateAction->execute();
    EXPECT_EQ(r.shown().size(), 1u);
  };
  change("");
  EXPECT_GT(connect()->login("CLERK", "PW"), 0);
  change("NEWPW");
  EXPECT_EQ(connect()->login("CLERK", "PW"), -2);
  EXPECT_GT(connect()->login("CLERK", "NEWPW"), 0);

  // The record fetched by the client carries an empty password field, so the stored password is
  // never sent back.
  auto fetched = getRecord<Employee>(*admin, kinds::kEmployee, stored<Employee>("id", "CLERK").oid);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_STREQ(fetched->record.password, "");
}

// The filter holds the "all" entry plus one entry per branch the main window has loaded, three
// here.
TEST_F(MasterForms, BranchFilterListsThatBranchOnly) {
  int32_t north = addBranch("NORTH", "N");
  int32_t south = addBranch("SOUTH", "S");
  // Without this reload the main window's branch directory would not contain the two new branches.
  MainForm->reloadBranches();  // as after the branch list closes
  auto list = openList<TEmployeeListForm>();
  // The filter is reloaded on show, so the processed events are needed before it is read.
  list->show();  // the show reloads the filter and fetches
  QCoreApplication::processEvents();
  ASSERT_EQ(list->branch->itemCount(), 3);
  EXPECT_EQ(list->branch->text(), big5("所有"));
  insertEmployee(*this, *list, "N1", [](TEmployeeForm& e) { e.branch->setItemIndex(1); });
  insertEmployee(*this, *list, "S1", [](TEmployeeForm& e) { e.branch->setItemIndex(2); });
  EXPECT_EQ(stored<Employee>("id", "N1").branch, north);

  auto ids = [&] {
    std::vector<std::string> out;
    // The loop adds nothing unless the grid has exactly one fixed row.
    for (int row = 1; row < list->grid->rowCount() && list->grid->fixedRows() == 1; ++row) {
      out.push_back(list->grid->cell(1, row) + "/" + list->grid->cell(2, row));
    }
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"ADMIN/" + big5("所有"), "N1/NORTH", "S1/SOUTH"}));
  // Index 1 is NORTH, so only N1 is listed. Index 0, the "all" entry, lists all three employees
  // again.
  list->branch->setItemIndex(1);
  list->fetch();
  EXPECT_EQ(ids(), (std::vector<std::string>{"N1/NORTH"}));
  list->branch->setItemIndex(0);
  list->fetch();
  EXPECT_EQ(ids().size(), 3u);
  list->hide();

  // A branch the main window has not loaded yet (added elsewhere since) stays
  // the employee's when the employee is saved.
  int32_t west = addBranch("WEST", "W");
  // S1 is moved to WEST directly in the database, behind the main window, whose directory still
  // lacks WEST.
  RunningServer::seed([&] {
    dbCursor<Employee> cursor(dbCursorForUpdate);
    dbQuery query("id='S1'");
    ASSERT_EQ(cursor.selectWith(query), 1);
    cursor->branch = dbReference<Branch>(oid_t(west));
    cursor.update();
  });
  list->show();
  QCoreApplication::processEvents();
  // The filter still has three items, since WEST was never loaded.
  EXPECT_EQ(list->branch->itemCount(), 3);
  select(*list, rowOf(*list, 1, "S1"));
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    EXPECT_EQ(editor.branch->text(), "WEST");
    editor.name->setText("Renamed");
    forms::pressKey(&f, Qt::Key_F2);
  });
  list->updateAction->execute();
  // Saving the rename keeps the WEST reference rather than clearing it for a branch missing from
  // the directory.
  EXPECT_EQ(stored<Employee>("id", "S1").branch, west);
  EXPECT_EQ(stored<Employee>("id", "S1").name, "Renamed");
  EXPECT_EQ(list->grid->cell(2, rowOf(*list, 1, "S1")), "WEST");
  list->hide();
  (void)south;
}

TEST_F(MasterForms, PcBindingAdmitsOnlyThatSerial) {
  // The serial exactly as the server-address dialog shows it.
  std::string shown;
  {
    // The serial is read from the setup dialog so the test uses exactly the text a user would
    // copy.
    TClientSetupForm addressDialog(nullptr, startupDir);
    shown = addressDialog.hdsn->text();
  }
  const int32_t serial = parseDecimalInt(shown);
  // A serial of 0 binds the employee to no PC, so the check is meaningless there.
  if (serial == 0) GTEST_SKIP() << "this file system has no volume serial; 0 binds to no PC";
  auto list = openList<TEmployeeListForm>();
  Stored e = insertEmployee(*this, *list, "BOUND", [&](TEmployeeForm& editor) { editor.hdsn->setText(shown); });
  EXPECT_EQ(e.hdsn, serial);
  EXPECT_NE(logIn("BOUND", "PW"), nullptr);  // this PC, through the login dialog
  // Picks a different serial without overflow: INT32_MAX gives 1, anything else gives serial + 1.
  int32_t other = serial == INT32_MAX ? 1 : serial + 1;
  EXPECT_EQ(connect()->login("BOUND", "PW", 3, other), -2);
}

// The record is deleted while its editor is open. The save is refused with a message, the editor
// is shown again, and closing it leaves the record gone.
TEST_F(MasterForms, ChangeAfterAConcurrentDeleteCannotBeStored) {
  auto list = openList<TEmployeeListForm>();
  Stored e = insertEmployee(*this, *list, "GONE", [](TEmployeeForm&) {});
  select(*list, rowOf(*list, 1, "GONE"));
  ScriptedResponder r;
  r.add([&](Form& f) {
    EXPECT_EQ(requestDelete(*admin, kinds::kEmployee, e.oid).result, DeleteResult::done);
    dynamic_cast<TEmployeeForm&>(f).name->setText("Late");
    forms::pressKey(&f, Qt::Key_F2);
  });
  r.answerWithKey(Qt::Key_F4);
  r.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });  // the editor again
  list->updateAction->execute();
  EXPECT_EQ(message(r, 1), big5("不能更改."));
  // Three forms: the editor, the message, and the editor again with its own caption.
  EXPECT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(r.shown()[2].caption, big5("員工資料"));
  EXPECT_FALSE(stored<Employee>("id", "GONE").found);
}

// ---- picker mode, lost server ----

TEST_F(MasterForms, PickerReturnsTheChosenEmployee) {
  addEmployee("CLERK", hashPassword("pw"), 1, 0, 0, "Clerk");
  addEmployee("BOSS", hashPassword("pw"), 1, 0, 0, "Boss");
  TEmployeeListForm picker(MainForm, &MainForm->connection);
  // In picker mode F2 opens no editor. Double-clicking a row ends the modal with 1 and keeps that
  // row's employee.
  picker.setMode(ListMode::picker);
  ScriptedResponder r;
  // The grid is already filled when the modal starts, so the row is found inside the scripted
  // step.
  r.add([&](Form&) {
    int row = rowOf(picker, 1, "CLERK");
    ASSERT_GT(row, 0);
    forms::pressKey(picker.grid, Qt::Key_F2);  // insert does nothing here
    forms::doubleClickGridCell(*picker.grid, 3, row);
  });
  EXPECT_EQ(picker.showModal(), 1);
  EXPECT_EQ(r.shown().size(), 1u);  // no editor was opened
  auto chosen = picker.selectedEmployee();
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->id, "CLERK");
  EXPECT_EQ(chosen->name, "Clerk");
  EXPECT_EQ(chosen->branchName, big5("所有"));
  EXPECT_EQ(chosen->oid, stored<Employee>("id", "CLERK").oid);
}

// Stopping the server makes the next fetch fail with a connection message. The rows already shown
// are kept.
TEST_F(MasterForms, FetchAfterTheServerStoppedKeepsTheRows) {
  addCategory("ONE", "101");
  auto list = openList<TProductCategoryListForm>();
  ASSERT_EQ(list->grid->rowCount(), 2);
  server.reset();
  ScriptedResponder r;
  r.answerWithKey(Qt::Key_F4);
  list->fetch();
  EXPECT_EQ(message(r, 0), big5("無法連線, 請從新連線."));
  EXPECT_EQ(list->grid->rowCount(), 2);
  EXPECT_EQ(list->grid->cell(2, 1), "ONE");
  // The delete asks first (index 1), then reports the failure (index 2) with the same opening as a
  // refusal for a record in use.
  r.answerWithKey(Qt::Key_F4);
  r.answerWithKey(Qt::Key_F4);
  select(*list, 1);
  list->deleteAction->execute();  // asked, then refused
  EXPECT_EQ(message(r, 2), big5("無法刪除 'ONE"));
}

// ---- the settings menu ----

TEST_F(MasterForms, SettingsMenuOpensTheListsAndReloadsWhatTheyChanged) {
  addBranch("NORTH", "N");
  MainForm->reloadBranches();
  // The menu shares the main window's connection, so the lists it opens work over that connection.
  TSettingForm menu(MainForm, &MainForm->connection);

  ScriptedResponder r;
  // The list's step presses F2, and the responder's next step answers the editor that opens.
  // Escape then closes the list.
  r.add([](Form& f) {  // the branch list: a branch is added
    EXPECT_EQ(f.caption(), big5("倉庫列表"));
    forms::pressKey(&f, Qt::Key_F2);
    forms::pressKey(&f, Qt::Key_Escape);
  });
  r.add([](Form& f) {
    dynamic_cast<TBranchForm&>(f).name->setText("SOUTH");
    forms::pressKey(&f, Qt::Key_F2);
  });
  menu.branchButtonClick();
  EXPECT_EQ(r.unanswered(), 0);
  // The branch directory was reloaded when the list closed: NORTH and the new SOUTH.
  ASSERT_EQ(branchDirectory.size(), 2u);  // reloaded after the list closed
  EXPECT_EQ(branchDirectory.names(false)[1], "SOUTH");

  ScriptedResponder employees;
  std::vector<std::string> filter;
  employees.add([&](Form& f) {
    auto& list = dynamic_cast<TEmployeeListForm&>(f);
    for (int i = 0; i < list.branch->itemCount(); ++i) filter.push_back(list.branch->itemText(i));
    EXPECT_GT(rowOf(list, 1, "ADMIN"), 0);
    forms::pressKey(&f, Qt::Key_Escape);
  });
  menu.employeeButtonClick();
  // The employee list's filter includes SOUTH, added in the earlier branch list.
  EXPECT_EQ(filter, (std::vector<std::string>{big5("所有"), "NORTH", "SOUTH"}));

  // A category added in the list is in the product list's choice afterwards.
  ScriptedResponder categories;
  categories.add([](Form& f) {
    EXPECT_EQ(f.caption(), big5("貨品類別列表"));
    forms::pressKey(&f, Qt::Key_F2);
    forms::pressKey(&f, Qt::Key_Escape);
  });
  categories.add([](Form& f) {
    dynamic_cast<TProductCategoryForm&>(f).name->setText(big5("飲料"));
    forms::pressKey(&f, Qt::Key_F2);
  });
  menu.productCategoryButtonClick();
  EXPECT_EQ(categories.unanswered(), 0);
  ASSERT_NE(ProductListForm, nullptr);
  // The product list's category choice now has two items, and only one of them has an oid: the new
  // category.
  ASSERT_EQ(ProductListForm->category->itemCount(), 2);
  EXPECT_EQ(ProductListForm->category->itemText(1), big5("飲料"));
  EXPECT_EQ(ProductListForm->categoryOids.size(), 1u);
}

// ---- screenshots ----

// Renders the form to a PNG in the test's folder, or in VARNEL_SHOTS when set
// (for a person to look at).
void screenshot(QWidget& form, const std::string& name) {
  // Fails the test if the form cannot be written as a PNG.
  EXPECT_TRUE(forms::renderToPng(form, test::shotPath(name + ".png")));
}

// Adds branches and categories through requests and employees directly. MAY is then moved to NORTH
// in the database, so the lists show a branch name.
TEST_F(MasterForms, Screenshots) {
  int32_t north = addBranchByRequest(big5("北區倉庫"), "N");
  int32_t south = addBranchByRequest(big5("南區倉庫"), "S");
  addCategoryByRequest(big5("文具"));
  addCategoryByRequest(big5("電子產品"));
  addCategoryByRequest(big5("日用品"));
  addEmployee("MAY", hashPassword("pw"), 0x1F, 0x7, 0, big5("陳美玲"));
  addEmployee("TOM", hashPassword("pw"), 0x3, 0x1, 0, big5("李志明"));
  RunningServer::seed([&] {
    dbCursor<Employee> cursor(dbCursorForUpdate);
    dbQuery query("id='MAY'");
    ASSERT_EQ(cursor.selectWith(query), 1);
    cursor->branch = dbReference<Branch>(oid_t(north));
    cursor.update();
  });
  (void)south;
  // Reloaded so the employee list's filter and branch column include the new branches.
  MainForm->reloadBranches();

  auto categories = openList<TProductCategoryListForm>();
  categories->show();
  // Places the list's cursor on row 2 for its picture; row 2 is then selected to open its editor.
  categories->grid->setCursorCell(1, 2);
  QCoreApplication::processEvents();
  screenshot(*categories, "category_list");
  select(*categories, 2);
  ScriptedResponder r1;
  r1.add([](Form& f) {
    screenshot(f, "category_editor");
    forms::pressKey(&f, Qt::Key_Escape);
  });
  categories->updateAction->execute();
  categories->hide();

  auto branches = openList<TBranchListForm>();
  branches->show();
  QCoreApplication::processEvents();
  screenshot(*branches, "branch_list");
  ScriptedResponder r2;
  r2.add([](Form& f) {
    // No row is selected first, so the editor opens on the list's current row.
    screenshot(f, "branch_editor");
    forms::pressKey(&f, Qt::Key_Escape);
  });
  branches->updateAction->execute();
  branches->hide();

  auto employees = openList<TEmployeeListForm>();
  employees->show();
  QCoreApplication::processEvents();
  screenshot(*employees, "employee_list");
  select(*employees, rowOf(*employees, 1, "MAY"));
  ScriptedResponder r3;
  r3.add([](Form& f) {
    auto& editor = dynamic_cast<TEmployeeForm&>(f);
    // The contact fields and password are filled only for the picture; Escape closes without
    // saving.
    editor.email->setText("may@example.com");
    editor.telephone->setText("2345 6789");
    editor.remark->setText(big5("負責北區的入貨."));
    editor.password->setText("SECRET");
    screenshot(f, "employee_editor");
    forms::pressKey(&f, Qt::Key_Escape);
  });
  employees->updateAction->execute();
  employees->hide();
}

}  // namespace
}  // namespace varnel
