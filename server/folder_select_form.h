#pragma once
// The folder chooser of the backup form ("資料"): a drive combo ("磁碟:") bound
// to a directory list ("資料夾:"), the current folder shown after "選擇:".
// Results: 1 "確定 F4" (the folder is folder()), 2 "取消 Esc" or the close box.
// "說明 F1" has no page of its own and does nothing.

#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/folder_controls.h"
#include "platform/forms/form.h"

namespace varnel {

class TFolderSelectForm : public forms::Form {
 public:
  explicit TFolderSelectForm(QWidget* owner);

  // Starts in startFolder when it is a folder, else in the working directory.
  void setStartFolder(const std::string& startFolder);
  // The folder chosen (Big5), as the label `folder` shows it.
  std::string chosenFolder() const { return DirectoryListBox1->directory(); }

  forms::Label* Label1;  // "磁碟:"
  forms::DriveComboBox* DriveComboBox1;
  forms::Label* Label2;  // "資料夾:"
  forms::DirectoryListBox* DirectoryListBox1;
  forms::Label* Label3;  // "選擇:"
  forms::Label* folder;
  forms::Button* saveButton;
  forms::Button* exitButton;
  forms::Button* helpButton;
  forms::Action* saveAction;
  forms::Action* exitAction;
  forms::Action* helpAction;

 private:
  void folderChanged();
};

}  // namespace varnel
