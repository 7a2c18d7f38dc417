#pragma once
// The stock-correction editor ("庫存調整"): one product, picked through the
// shared product list, at one branch (chosen by the list and fixed), a signed
// quantity (positive adds, negative takes away) and a date the user may
// change. Like the document editors it only collects and validates; the list
// sends the correction.
//
// Modes (setMode, before the show): insert a new correction, or view a stored
// one; the save button shows only while inserting.
// Saving checks, in order: a product ("未選擇貨品."), a branch ("未選擇分行."),
// a quantity ParseIntText reads as a number other than 0 ("數量錯誤.").

#include <cstdint>

#include "client/models/screen_modes.h"
#include "client/requests/product_requests.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "records/documents.h"

namespace varnel {

class ClientSession;

class TStockForm : public forms::Form {
 public:
  explicit TStockForm(QWidget* owner);

  EditorMode mode() const { return mode_; }
  void setMode(EditorMode mode);
  bool editMode() const { return mode_ != EditorMode::view; }

  // The correction as typed: date, product and quantity (the list sets
  // employee, branch and cancel). REQUIRES: saving accepted the quantity.
  Stock toRecord() const;
  // Date, quantity with separators and the employee's name (fetched).
  void showRecord(const Stock& stock);

  void selectProductButtonClick();
  void saveActionExecute();
  void printActionExecute();

  ClientSession* connection = nullptr;  // borrowed
  ProductListRow product;               // the chosen product; oid 0 for none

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
  // The quantity, whole: the edit widens for a longer figure
  // (client/forms/figure_controls.h), as it does while one is typed.
  void showQuantity(const std::string& text);
  void focusQuantity();

  EditorMode mode_ = EditorMode::insert;
};

}  // namespace varnel
