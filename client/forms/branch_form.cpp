/*
 * Edits one branch record through labelled edits on a TMasterEditForm. showRecord fills the edits
 * and keeps the version. After save succeeds, toRecord gathers the texts into member strings and
 * returns a record that points into them. Enter in the name copies it into the empty prefixes.
 */
#include "client/forms/branch_form.h"

#include "platform/number_format.h"
#include "protocol/text_bounds.h"

namespace varnel {

TBranchForm::TBranchForm(QWidget* owner) : TMasterEditForm(owner, "倉庫資料", 420, 410) {
  constexpr int kLabel = 100;
  constexpr int kEdit = 260;
  id = addEdit("倉庫編號:", 16, kLabel, kEdit, true);
  name = addEdit("倉庫名稱:", 56, kLabel, kEdit);
  po = addEdit("入貨字串:", 96, kLabel, kEdit, true);
  poId = addEdit("入貨編號:", 136, kLabel, kEdit);
  so = addEdit("出貨字串:", 176, kLabel, kEdit, true);
  soId = addEdit("出貨編號:", 216, kLabel, kEdit);
  shift = addEdit("調貨字串:", 256, kLabel, kEdit, true);
  id->setByteBound(text_bounds::kBranchId);
  name->setByteBound(text_bounds::kBranchName);
  // The three prefixes share one byte bound.
  for (forms::Edit* prefix : {po, so, shift}) prefix->setByteBound(text_bounds::kBranchPrefix);
  shiftId = addEdit("調貨編號:", 296, kLabel, kEdit);
  // A new branch's counters start at 10000; showRecord replaces them for an existing one.
  poId->setText("10000");
  soId->setText("10000");
  shiftId->setText("10000");
  name->onKeyPress = [this](int& key) { nameKeyPress(key); };
  placeButtons(24, 352);
  setTabOrder({id, name, po, poId, so, soId, shift, shiftId, saveButton, cancelButton, helpButton});
}

void TBranchForm::showRecord(const Branch& record) {
  id->setText(record.id);
  name->setText(record.name);
  po->setText(record.po);
  poId->setText(std::to_string(record.poId));
  so->setText(record.so);
  soId->setText(std::to_string(record.soId));
  shift->setText(record.shift);
  shiftId->setText(std::to_string(record.shiftId));
  // Sent back by toRecord so the server can refuse a change made over an older copy.
  version = record.version;
}

Branch TBranchForm::toRecord() {
  Branch record;
  // Converted first: a bad counter leaves nothing half-made.
  record.poId = parseDecimalInt(poId->text());
  record.soId = parseDecimalInt(soId->text());
  record.shiftId = parseDecimalInt(shiftId->text());
  // Kept in the member array so that the c_str pointers below stay valid after the return, until
  // the next call.
  texts_[0] = id->text();
  texts_[1] = name->text();
  texts_[2] = po->text();
  texts_[3] = so->text();
  texts_[4] = shift->text();
  record.id = texts_[0].c_str();
  record.name = texts_[1].c_str();
  record.po = texts_[2].c_str();
  record.so = texts_[3].c_str();
  record.shift = texts_[4].c_str();
  record.version = version;
  return record;
}

void TBranchForm::nameKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  // Swallows the Enter so it does nothing else.
  key = 0;
  for (forms::Edit* prefix : {po, so, shift}) {
    // Only empty prefixes are filled; typed prefixes are kept.
    if (prefix->text().empty()) prefix->setText(name->text());
  }
}

void TBranchForm::saveActionExecute() {
  if (!requireText(name, name->text(), master_text::enterName)) return;
  for (forms::Edit* counter : {poId, soId, shiftId}) {
    if (!requireInteger(counter)) return;
  }
  // Result 1 tells the insert or update loop that the fields passed every check.
  setModalResult(1);
}

}  // namespace varnel
