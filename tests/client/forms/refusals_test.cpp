// What each refused insert or change says, driven through the forms against a
// real server: the server's reason where it gives one (a text too long, a
// table at its count bound, a message too long or past the sender's budget),
// the forms' own texts where the cause is the one they name (a name or login
// id in use, a barcode in use).

#include <gtest/gtest.h>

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
#include "client/messages/emp_msg_form.h"
#include "client/messages/emp_msg_list_form.h"
#include "product_forms_fixture.h"
#include "protocol/count_bounds.h"
#include "protocol/text_bounds.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// 129 Chinese characters: 258 bytes, two past the bound of a one-line text.
std::string overlongChineseName() {
  std::string name;
  for (int i = 0; i < 129; i++) name += big5("中");
  return name;
}

std::string tooLong(const char* label) { return big5(label) + big5("太長 (最多 128 個中文字或 256 個英數字)."); }

class Refusals : public test::ProductFormsTest {
 protected:
  // The text of the message box the responder answered as shown form k.
  static std::string message(const ScriptedResponder& r, size_t k) {
    if (k >= r.shown().size()) return "(none)";
    return said(r.shown()[k]);
  }

  // Runs an action that shows an editor: fill types into it and saves; the
  // message box that follows is answered, and the editor shown again is
  // cancelled. What the box said.
  static std::string refusalOf(const std::function<void()>& action, const std::function<void(Form&)>& fill) {
    ScriptedResponder r;
    r.add([&](Form& f) {
      fill(f);
      forms::pressKey(&f, Qt::Key_F2);
    });
    r.answerWithKey(Qt::Key_F4);
    r.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });
    action();
    EXPECT_EQ(r.unanswered(), 0);
    return message(r, 1);
  }

  template <class List>
  std::unique_ptr<List> openList() {
    auto list = std::make_unique<List>(MainForm, &MainForm->connection);
    list->fetch();
    return list;
  }
  static void selectKey(TMasterListForm& list, int col, const std::string& text) {
    for (int row = 1; row < list.grid->rowCount(); ++row) {
      if (list.grid->cell(col, row) == text) {
        ASSERT_TRUE(list.grid->setCursorCell(1, row));
        return;
      }
    }
    FAIL() << "no row " << text;
  }

  // Product editor steps: the list's insert, or the change of row 1.
  std::string productRefusal(bool change, const std::function<void(TProductForm&)> fill) {
    setUpProductList(*list, session(), employee());
    list->category->setItemIndex(1);
    if (change) list->fetchPage();
    return refusalOf(
        [&] {
          if (change) {
            list->updateActionExecute();
          } else {
            list->insertActionExecute();
          }
        },
        [&](Form& f) { fill(dynamic_cast<TProductForm&>(f)); });
  }

  // The staff-message list's new message, or the change of its row 1.
  std::string messageRefusal(bool change, const std::string& text) {
    auto messages = std::make_unique<TEmpMsgListForm>(MainForm);
    messages->connection = &MainForm->connection;
    messages->show();
    test::pumpFor(20);
    if (change) messages->grid->setSelectionCell(1, 1);
    std::string shown = refusalOf(
        [&] {
          if (change) {
            messages->updateActionExecute();
          } else {
            messages->insertActionExecute();
          }
        },
        [&](Form& f) { dynamic_cast<TEmpMsgForm&>(f).message->setText(text); });
    messages->close();
    return shown;
  }
};

// The texts are set from code: the edits keep what a user types within the
// bound, so only an older client, or a bound of the server lower than the
// client's, meets these refusals.
TEST_F(Refusals, EachRefusalSaysItsCause) {
  const std::string longName = overlongChineseName();
  addCategory(big5("五金"), "C3");
  addProducts(1);
  addBranch(big5("東倉"), "E");

  struct Case {
    const char* name;
    std::function<std::string()> shown;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a category name too long",
       [&] {
         auto categories = openList<TProductCategoryListForm>();
         return refusalOf([&] { categories->insertAction->execute(); },
                          [&](Form& f) { dynamic_cast<TProductCategoryForm&>(f).name->setText(longName); });
       },
       tooLong("貨品類別名稱")},
      {"a category name in use",
       [&] {
         auto categories = openList<TProductCategoryListForm>();
         return refusalOf([&] { categories->insertAction->execute(); },
                          [&](Form& f) { dynamic_cast<TProductCategoryForm&>(f).name->setText(big5("五金")); });
       },
       big5("編號已存在.")},
      {"a category renamed too long",
       [&] {
         auto categories = openList<TProductCategoryListForm>();
         selectKey(*categories, 2, big5("五金"));
         return refusalOf([&] { categories->updateAction->execute(); },
                          [&](Form& f) { dynamic_cast<TProductCategoryForm&>(f).name->setText(longName); });
       },
       tooLong("貨品類別名稱")},
      {"a category renamed to a name in use",
       [&] {
         auto categories = openList<TProductCategoryListForm>();
         selectKey(*categories, 2, big5("五金"));
         return refusalOf([&] { categories->updateAction->execute(); },
                          [&](Form& f) { dynamic_cast<TProductCategoryForm&>(f).name->setText(big5("工具")); });
       },
       big5("不能更改.")},
      {"a branch name too long",
       [&] {
         auto branches = openList<TBranchListForm>();
         return refusalOf([&] { branches->insertAction->execute(); },
                          [&](Form& f) { dynamic_cast<TBranchForm&>(f).name->setText(longName); });
       },
       tooLong("倉庫名稱")},
      {"a branch past the count bound",
       [&] {
         ops().mostBranches = countOf("Branch");
         auto branches = openList<TBranchListForm>();
         std::string shown =
             refusalOf([&] { branches->insertAction->execute(); },
                       [&](Form& f) { dynamic_cast<TBranchForm&>(f).name->setText(big5("西倉")); });
         ops().mostBranches = int64_t(count_bounds::kBranches);
         return shown;
       },
       big5("倉庫數目已達上限 (最多 3 個), 無法再加入.")},
      {"an employee name too long",
       [&] {
         auto employees = openList<TEmployeeListForm>();
         return refusalOf([&] { employees->insertAction->execute(); },
                          [&](Form& f) {
                            auto& e = dynamic_cast<TEmployeeForm&>(f);
                            e.id->setText("CLERK");
                            e.name->setText(longName);
                            e.password->setText("PW");
                          });
       },
       tooLong("員工名稱")},
      {"a login id in use",
       [&] {
         auto employees = openList<TEmployeeListForm>();
         return refusalOf([&] { employees->insertAction->execute(); },
                          [&](Form& f) {
                            auto& e = dynamic_cast<TEmployeeForm&>(f);
                            e.id->setText("ADMIN");
                            e.name->setText("Admin");
                            e.password->setText("PW");
                          });
       },
       big5("編號已存在.")},
      {"a product name too long",
       [&] {
         return productRefusal(false, [&](TProductForm& e) {
           e.barcode->setText("B77");
           e.name->setText(longName);
         });
       },
       tooLong("貨品名稱")},
      {"a barcode in use",
       [&] {
         return productRefusal(false, [&](TProductForm& e) {
           e.barcode->setText("B01");
           e.name->setText("OTHER");
         });
       },
       big5("無法加入, 條碼不可以相同.")},
      {"a product renamed too long",
       [&] { return productRefusal(true, [&](TProductForm& e) { e.name->setText(longName); }); },
       tooLong("貨品名稱")},
      {"a message too long",
       [&] { return messageRefusal(false, std::string(text_bounds::kMessageText + 1, 'm')); },
       big5("訊息太長 (最多 32 KB).")},
      {"a message changed too long",
       [&] {
         EmpMsg m;
         m.message = "short";
         PayloadWriter body;
         writeRecord(m, body);
         EXPECT_TRUE(requestInsert(session(), kinds::kEmpMsg, body).accepted());
         return messageRefusal(true, std::string(text_bounds::kMessageText + 1, 'm'));
       },
       big5("訊息太長 (最多 32 KB).")},
      {"a message past the sender's budget",
       [&] {
         ops().messagesPerSender = 1;
         return messageRefusal(false, big5("明天盤點"));
       },
       big5("你已儲存的訊息已達上限 (最多 1 則, 共 16 MB), 請先刪除自己的舊訊息.")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown(), c.expected) << c.name;
}

// A name typed past its bound stops at it, whole characters only, and is
// stored as shown; a category past the count bound is refused with its
// reason. Both are rendered as a person sees them (category_editor_bounded.png,
// count_bound_refusal.png).
TEST_F(Refusals, ATypedNameStopsAtItsBoundAndTheCountBoundIsNamed) {
  std::string typed;
  for (int i = 0; i < 140; i++) typed += "中";
  auto categories = openList<TProductCategoryListForm>();
  ScriptedResponder r;
  std::string shown;
  r.add([&](Form& f) {
    auto& editor = dynamic_cast<TProductCategoryForm&>(f);
    editor.name->setFocus();
    forms::typeText(editor.name, typed);
    shown = editor.name->text();
    editor.name->setCursorPosition(0);
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("category_editor_bounded.png")));
    forms::pressKey(&f, Qt::Key_F2);
  });
  categories->insertAction->execute();
  EXPECT_EQ(r.shown().size(), 1u) << "stored, no refusal";
  EXPECT_EQ(shown.size(), text_bounds::kCategoryName);
  EXPECT_EQ(shown, big5(typed.substr(0, 128 * 3)));  // 128 of the characters, each 3 bytes in UTF-8

  ops().mostCategories = countOf("ProductCategory");
  ScriptedResponder refused;
  refused.add([](Form& f) {
    dynamic_cast<TProductCategoryForm&>(f).name->setText(big5("文具"));
    forms::pressKey(&f, Qt::Key_F2);
  });
  refused.add([](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("count_bound_refusal.png")));
    forms::pressKey(&f, Qt::Key_F4);
  });
  refused.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });
  categories->insertAction->execute();
  EXPECT_EQ(message(refused, 1), big5("貨品類別數目已達上限 (最多 3 個), 無法再加入."));
}

}  // namespace
}  // namespace varnel
