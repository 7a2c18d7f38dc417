#pragma once
// The transfer editor ("調貨單"): the source branch (chosen by the list and
// fixed), the destination (chosen by the user, locked once the first line is
// entered) and the item lines, whose quantity comes before the name. The
// total counts every row, free rows included. F10 prints in both modes.
// See document_editor_form.h.

#include "client/forms/document_editor_form.h"
#include "client/models/branch_directory.h"
#include "records/documents.h"

namespace varnel {

class TShiftForm : public TDocumentEditorForm {
 public:
  explicit TShiftForm(QWidget* owner);

  // The document as typed: the number (0 when empty) and the date (the list
  // sets employee, source, destination and cancel). Throws ConvertError when
  // the number is not a whole number.
  Shift toRecord();
  // Date, number and the employee's name (fetched) of a stored document.
  void showRecord(const Shift& shift);

  forms::Label* fromLabel;
  forms::ComboBox* from;
  forms::Label* toLabel;
  forms::ComboBox* to;
  // The branches of a new transfer's two combos (without "所有"); empty for a
  // stored one, whose combos hold its own two branches and ask nothing.
  BranchDirectory branches;

  // The branches chosen in the two combos; 0 for none.
  int32_t sourceOid() const { return branches.oidAt(from->itemIndex(), false); }
  int32_t destinationOid() const { return branches.oidAt(to->itemIndex(), false); }

 private:
  void lineEntryControls(LineEntryControls& controls) override;
  int32_t lookupBranch() const override { return sourceOid(); }
  int32_t destinationBranch() const override { return destinationOid(); }
  bool headerChecks() override;
  void applyKindMode(bool edit) override;
};

}  // namespace varnel
