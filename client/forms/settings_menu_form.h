#pragma once
// The settings menu ("進階設定"): opens the maintenance lists of branches,
// employees and categories (each enabled by its right), the stock corrections
// and the period report. After the branch list closes the main window's
// branch list is loaded anew, after the category list the product list's
// category choice, so that lists opened later see the changes.
//
// The lists themselves come with their forms; until then their buttons only
// reload what the lists may have changed.

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace varnel {

class ClientSession;

class TSettingForm : public forms::Form {
 public:
  // connection: borrowed, the main window's; handed to every form opened here.
  TSettingForm(QWidget* owner, ClientSession* connection);

  // Enables the rights-bound buttons by the employee's permission word:
  // branches bit 0, employees bit 1, categories bit 2.
  void applyRights(int32_t permission);

  void branchButtonClick();
  void employeeButtonClick();
  void productCategoryButtonClick();
  void stockButtonClick();
  void reportButtonClick();
  void exitActionExecute() { setModalResult(2); }
  void helpActionExecute();

  ClientSession* connection;  // borrowed

  forms::Button* branchButton;
  forms::Button* employeeButton;
  forms::Button* productCategoryButton;
  forms::Button* stockButton;
  forms::Button* reportButton;
  forms::Button* closeButton;
  forms::Button* XiButton1;  // "說明 F1": opens the page as F1 does
  forms::Action* exitAction;
  forms::Action* helpAction;
};

}  // namespace varnel
