#pragma once
// The stock-correction editor ("庫存調整"): one product, picked through the
// shared product list, at one branch (chosen by the list and fixed), a signed
// quantity (positive adds, negative takes away) and a date the user may
// change. Like the document editors it only collects and validates; the list
// sends the correction.
//
// Modes: edit mode while saveButton is visible, view mode when it is hidden.
// Saving checks, in order: a product ("未選擇貨品."), a branch ("未選擇分行."),
// a quantity ParseIntText reads as a number other than 0 ("數量錯誤.").

#include <cstdint>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "records/documents.h"

namespace varnel {

class ClientSession;

class TStockForm : public forms::Form {
 public:
  explicit TStockForm(QWidget* owner);

  bool editMode() const { return saveButton->visible(); }

  // The correction as typed: date, product and quantity (the list sets
  // employee, branch and cancel). REQUIRES: saving accepted the quantity.
  Stock toRecord() const;
  // Date, quantity with separators and the employee's name (fetched).
  void showRecord(const Stock& stock);

  void selectProductButtonClick();
  void saveActionExecute();
  void printActionExecute();

  ClientSession* connection = nullptr;  // borrowed
  int32_t productOid = 0;               // the chosen product; 0 none

  forms::Label* branchLabel;
  forms::ComboBox* branch;
  forms::Label* productIdLabel;
  forms::Edit* productId;
  forms::Button* selectProductButton;
  forms::Label* productNameLabel;
  forms::Edit* productName;
  forms::Label* quantityLabel;
  forms::Edit* quantity;
  forms::Label* quantityHint;
  forms::Label* transDateLabel;
  forms::DateTimePicker* transDate;
  forms::Label* employeeLabel;
  forms::Edit* employee;
  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* printButton;
  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* printAction;
  forms::Action* helpAction;

 private:
  void FormShow();
  void focusQuantity();
};

}  // namespace varnel
