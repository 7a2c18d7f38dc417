// What each refused insert or change says, driven through the forms against a
// real server: the server's reason where it gives one (a text too long, a
// table at its count bound, a message too long or past the sender's budget),
// the forms' own texts where the cause is the one they name (a name or login
// id in use, a barcode in use).

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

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
#include "client/forms/login_form.h"
#include "client/forms/password_form.h"
#include "client/forms/po_form.h"
#include "client/forms/so_form.h"
#include "platform/forms/controls.h"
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

// A name typed past its bound stops at it, whole characters only, says so
// once, and is stored as shown; a category past the count bound is refused
// with its reason. All are rendered as a person sees them
// (category_editor_bounded.png, name_full_notice.png, count_bound_refusal.png).
TEST_F(Refusals, ATypedNameStopsAtItsBoundWithANoticeAndTheCountBoundIsNamed) {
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
    QCoreApplication::processEvents();  // the notice the edit posted
    forms::pressKey(&f, Qt::Key_F2);
  });
  r.add([](Form& f) {
    EXPECT_TRUE(forms::renderToPng(f, test::shotPath("name_full_notice.png")));
    forms::pressKey(&f, Qt::Key_Return);
  });
  categories->insertAction->execute();
  ASSERT_EQ(r.shown().size(), 2u) << "told once, stored, no refusal";
  EXPECT_EQ(message(r, 1), big5("這一欄最多 128 個中文字或 256 個英數字, 已經滿了. 多打的字沒有加入."));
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

// Every text a user types into the forms that has a bound says so when it is
// full, and goes to the server whole or not at all: a one-line text refuses
// the key past its bound, a password is emptied, and a memo refuses a pasted
// text that does not fit. The texts are those of the platform's edits, shown
// in the client's message box.
TEST_F(Refusals, EveryBoundedTextOfTheFormsSaysWhenItIsFull) {
  TProductForm product(MainForm);
  TProductCategoryForm category(MainForm);
  TBranchForm branch(MainForm);
  TEmployeeForm employee(MainForm);
  TPOForm goodsIn(MainForm);
  TSOForm goodsOut(MainForm);
  TPasswordForm password(MainForm);
  TEmpMsgForm staffMessage(MainForm);
  TEmployeeLoginForm login(MainForm, dir.path());
  enum Kind { line, secret, memo };
  struct Case {
    const char* name;
    Form& form;
    QWidget* input;
    size_t bound;
    Kind kind;
  } cases[] = {
      {"product barcode", product, product.barcode, text_bounds::kProductBarcode, line},
      {"product name", product, product.name, text_bounds::kProductName, line},
      {"product id", product, product.id, text_bounds::kProductId, line},
      {"product description 1", product, product.description1, text_bounds::kProductDescription1, line},
      {"product description 2", product, product.description2, text_bounds::kProductDescription2, line},
      {"category id", category, category.id, text_bounds::kCategoryId, line},
      {"category name", category, category.name, text_bounds::kCategoryName, line},
      {"branch id", branch, branch.id, text_bounds::kBranchId, line},
      {"branch name", branch, branch.name, text_bounds::kBranchName, line},
      {"goods-in prefix", branch, branch.po, text_bounds::kBranchPrefix, line},
      {"goods-out prefix", branch, branch.so, text_bounds::kBranchPrefix, line},
      {"transfer prefix", branch, branch.shift, text_bounds::kBranchPrefix, line},
      {"employee id", employee, employee.id, text_bounds::kEmployeeId, line},
      {"employee name", employee, employee.name, text_bounds::kEmployeeName, line},
      {"employee password", employee, employee.password, text_bounds::kEmployeePassword, secret},
      {"employee e-mail", employee, employee.email, text_bounds::kEmployeeEmail, line},
      {"employee telephone", employee, employee.telephone, text_bounds::kEmployeeTelephone, line},
      {"employee remark", employee, employee.remark, text_bounds::kEmployeeRemark, memo},
      {"goods-in bill number", goodsIn, goodsIn.remark, text_bounds::kGoodsInRemark, line},
      {"goods-out remark", goodsOut, goodsOut.remark, text_bounds::kGoodsOutRemark, line},
      {"old password", password, password.oldPassword, text_bounds::kEmployeePassword, secret},
      {"new password", password, password.newPassword, text_bounds::kEmployeePassword, secret},
      {"new password again", password, password.verifyPassword, text_bounds::kEmployeePassword, secret},
      {"staff message", staffMessage, staffMessage.message, text_bounds::kMessageText, memo},
      {"login id", login, login.id, text_bounds::kEmployeeId, line},
      {"login password", login, login.password, text_bounds::kEmployeePassword, secret},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.form.show();
    c.input->setFocus();
    ScriptedResponder r;
    r.answerWithKey(Qt::Key_Return);
    const std::string full(c.bound, 'A');
    std::string after;
    if (auto* edit = dynamic_cast<forms::Edit*>(c.input)) {
      edit->setText(full);
      forms::typeText(edit, "A");
      QCoreApplication::processEvents();  // the notice the edit posted
      after = edit->text();
    } else {
      auto* memo = dynamic_cast<forms::Memo*>(c.input);
      ASSERT_NE(memo, nullptr);
      memo->setText("");
      QApplication::clipboard()->setText(QString(qsizetype(c.bound + 1), QLatin1Char('A')));
      forms::pressKey(memo, Qt::Key_V, Qt::ControlModifier);
      QCoreApplication::processEvents();
      after = memo->text();
    }
    const std::string expected = c.kind == line     ? forms::boundFullText(c.bound)
                                 : c.kind == secret ? forms::secretPastBoundText(c.bound)
                                                    : forms::boundTooLongText(c.bound + 1, c.bound, c.bound);
    ASSERT_EQ(r.shown().size(), 1u);
    EXPECT_EQ(message(r, 0), expected);
    EXPECT_EQ(after, c.kind == line ? full : "");
    c.form.close();
  }
}

}  // namespace
}  // namespace varnel
