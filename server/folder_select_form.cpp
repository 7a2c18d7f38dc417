/*
 * Builds a modal folder chooser: a drive combo tied to a directory list, a label showing the
 * current folder, and three buttons, each bound to a keyed action. Every change of the list's
 * folder goes through folderChanged(), so the label and the combo's drive follow the list.
 * setStartFolder() falls back to the working directory, then to the root.
 */
#include "server/folder_select_form.h"

#include <unistd.h>

#include <memory>

#include "platform/big5_text.h"

namespace varnel {

using forms::Button;
using forms::Label;

TFolderSelectForm::TFolderSelectForm(QWidget* owner) : Form(owner) {
  setCaption(big5("資料"));
  setClientSize(420, 400, true);
  setFontHeight(16);
  setPlacement(forms::Placement::ownerCenter);

  Label1 = new Label(this);
  Label1->setBounds(16, 14, 80, 26);
  Label1->setCaption(big5("磁碟:"));
  DirectoryListBox1 = new forms::DirectoryListBox(this);
  // The combo is handed the list as it is built, so the list must be created first.
  DriveComboBox1 = new forms::DriveComboBox(this, DirectoryListBox1);
  DriveComboBox1->setBounds(96, 14, 308, 28);

  Label2 = new Label(this);
  Label2->setBounds(16, 50, 80, 26);
  Label2->setCaption(big5("資料夾:"));
  DirectoryListBox1->setBounds(16, 78, 388, 216);
  DirectoryListBox1->onChange = [this] { folderChanged(); };

  Label3 = new Label(this);
  Label3->setBounds(16, 302, 56, 26);
  Label3->setCaption(big5("選擇:"));
  folder = new Label(this);
  folder->setBounds(72, 302, 332, 26);

  auto& actions = actionList();
  // Confirm ends the form with result 1 and cancel with 2; help's action does nothing.
  saveAction = actions.add(big5("確定 F4"), Qt::Key_F4, [this] { setModalResult(1); });
  exitAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [] {});

  Button** buttons[] = {&saveButton, &exitButton, &helpButton};
  forms::Action* bound[] = {saveAction, exitAction, helpAction};
  // Buttons sit 132 pixels apart, at x = 16, 148 and 280, each 124 wide.
  for (int i = 0; i < 3; ++i) {
    *buttons[i] = new Button(this);
    (*buttons[i])->setBounds(16 + i * 132, 344, 124, 40);
    (*buttons[i])->bindAction(bound[i]);
  }

  DriveComboBox1->setDrives(forms::localMountPoints());
  setStartFolder({});
  setTabOrder({DriveComboBox1, DirectoryListBox1, saveButton, exitButton, helpButton});
}

void TFolderSelectForm::setStartFolder(const std::string& startFolder) {
  if (startFolder.empty() || !DirectoryListBox1->setDirectory(startFolder)) {
    // getcwd with a null buffer allocates one, freed here with free; a null result falls through
    // to "/".
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd || !DirectoryListBox1->setDirectory(cwd.get())) DirectoryListBox1->setDirectory("/");
  }
  folderChanged();
}

void TFolderSelectForm::folderChanged() {
  folder->setCaption(DirectoryListBox1->directory());
  DriveComboBox1->selectDriveOf(DirectoryListBox1->directory());
}

}  // namespace varnel
