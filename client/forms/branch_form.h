#pragma once
// The branch editor ("倉庫資料"): id, name, the three document-number
// prefixes and the three next numbers. The counters are shown and sent as
// edited; the server refuses a change made over an older copy (-3), so a
// counter another user advanced meanwhile is never set back.
//
// Enter in the name fills each empty prefix with the name. Save needs a name
// and three decimal counters; a bad counter shows the conversion error there,
// before anything is sent.

#include <string>

#include "client/forms/master_forms.h"
#include "records/branch.h"

namespace varnel {

class TBranchForm : public TMasterEditForm {
 public:
  explicit TBranchForm(QWidget* owner);

  forms::Edit* id;
  forms::Edit* name;
  forms::Edit* po;
  forms::Edit* poId;
  forms::Edit* so;
  forms::Edit* soId;
  forms::Edit* shift;
  forms::Edit* shiftId;

  void showRecord(const Branch& record);
  // The edited record (object id 0); its texts point into this form until
  // the next call. Throws ConvertError for a counter that is not a decimal
  // integer.
  Branch toRecord();

 protected:
  void saveActionExecute() override;

 private:
  void nameKeyPress(int& key);

  std::string texts_[5];  // id, name, po, so, shift as toRecord hands them out
};

}  // namespace varnel
