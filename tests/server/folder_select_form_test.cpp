// The backup form's folder chooser: its captions and keys, moving through
// folders by the directory list and the drive combo, the mounts table, the
// chosen folder handed back to the backup location, and a screenshot.
#include "server/folder_select_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/forms/test_support.h"
#include "server/backup_form.h"
#include "server/operations/server_records.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using forms::Form;
using forms::ScriptedResponder;

// Casts the form that the scripted responder is handed back to the folder chooser, and records a
// test failure when some other form was opened.
TFolderSelectForm& chooserOf(Form& form) {
  auto* chooser = dynamic_cast<TFolderSelectForm*>(&form);
  EXPECT_NE(chooser, nullptr);
  return *chooser;
}

class FolderSelectFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // The root is read from the working directory after the dir field has been built, and every
    // folder and path in these tests is made under it.
    root = fs::current_path().string();
    // 功 is A5 5C in Big5: its trail byte is the backslash.
    fs::create_directories(root + "/archive/" + big5("功能"));
    fs::create_directories(root + "/archive/daily");
    // The hidden folder sits beside archive, and the archive folder holds one Big5-named subfolder
    // and one plain subfolder.
    fs::create_directories(root + "/.hidden");
  }
  test::TempDir dir;
  std::string root;
};

TEST_F(FolderSelectFormTest, CaptionsAndKeys) {
  TFolderSelectForm form(nullptr);
  EXPECT_EQ(form.caption(), big5("資料"));
  EXPECT_EQ(form.Label1->caption(), big5("磁碟:"));
  EXPECT_EQ(form.Label2->caption(), big5("資料夾:"));
  EXPECT_EQ(form.Label3->caption(), big5("選擇:"));
  EXPECT_EQ(form.saveAction->caption(), big5("確定 F4"));
  EXPECT_EQ(form.exitAction->caption(), big5("取消 Esc"));
  EXPECT_EQ(form.helpAction->caption(), big5("說明 F1"));
  // The working directory when no start folder is given.
  EXPECT_EQ(form.chosenFolder(), root);
  EXPECT_EQ(form.folder->caption(), root);
  // Row 0 of the drive combo is "/" before any drives are set.
  EXPECT_EQ(form.DriveComboBox1->itemText(0), "/");
}

TEST_F(FolderSelectFormTest, ResultsByKey) {
  struct Case {
    int key;
    int result;
  };
  // A fresh form and responder are used for each key: F4 closes with 1 and Esc closes with 2.
  for (Case c : {Case{Qt::Key_F4, 1}, Case{Qt::Key_Escape, 2}}) {
    TFolderSelectForm form(nullptr);
    ScriptedResponder responder;
    responder.answerWithKey(c.key);
    EXPECT_EQ(form.showModal(), c.result) << c.key;
  }
  // Help has no page: the form stays open until it is answered.
  TFolderSelectForm form(nullptr);
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F1);
  responder.answerWithKey(Qt::Key_F4);
  EXPECT_EQ(form.showModal(), 1);
  // No steps are left, so both scripted keys were used up, which shows F1 did not close the form.
  EXPECT_EQ(responder.stepsLeft(), 0u);
}

TEST_F(FolderSelectFormTest, DirectoryListMovesThroughFolders) {
  TFolderSelectForm form(nullptr);
  form.setStartFolder(root + "/archive");
  forms::DirectoryListBox& list = *form.DirectoryListBox1;
  // Ancestors from the root, the current folder, then its subfolders sorted;
  // hidden folders are not listed.
  EXPECT_EQ(list.itemPath(0), "/");
  // Ancestors come before the current row, so its index depends on how deep the root is.
  int current = list.currentRow();
  EXPECT_EQ(list.itemPath(current), root + "/archive");
  // Three rows from the current one to the end means the current folder and then its two visible
  // subfolders, with nothing listed after them.
  ASSERT_EQ(list.itemCount(), current + 3);
  EXPECT_EQ(list.itemPath(current + 1), root + "/archive/daily");
  EXPECT_EQ(list.itemPath(current + 2), root + "/archive/" + big5("功能"));

  // Opening a row moves the chooser there and updates the folder caption too.
  list.openItem(current + 2);
  EXPECT_EQ(form.chosenFolder(), root + "/archive/" + big5("功能"));
  EXPECT_EQ(form.folder->caption(), root + "/archive/" + big5("功能"));
  list.openItem(current - 1);  // one folder up from archive
  EXPECT_EQ(form.chosenFolder(), root);

  // A start folder that does not exist falls back to the working directory.
  form.setStartFolder(root + "/no such folder");
  EXPECT_EQ(form.chosenFolder(), fs::current_path().string());
}

TEST_F(FolderSelectFormTest, MountsTableGivesLocalDiskFileSystems) {
  // The table is in the mounts format, with device, mount point, type and options on each line;
  // \040 is the octal escape for a space in a mount point.
  std::ofstream(root + "/mounts") << "/dev/vda / ext4 rw 0 0\n"
                                     "proc /proc proc rw 0 0\n"
                                     "tmpfs /run tmpfs rw 0 0\n"
                                     "/dev/sdb1 /media/usb\\040disk vfat rw 0 0\n"
                                     "/dev/sdc1 /data xfs rw 0 0\n"
                                     "short line\n";
  // The proc and tmpfs lines and the short line are dropped, and the rest come back sorted rather
  // than in file order.
  EXPECT_EQ(forms::localMountPoints(root + "/mounts"),
            (std::vector<std::string>{"/", "/data", "/media/usb disk"}));
  // Without a readable table, "/" is still given.
  EXPECT_EQ(forms::localMountPoints(root + "/missing"), std::vector<std::string>{"/"});
}

TEST_F(FolderSelectFormTest, DriveComboShowsTheDriveRoot) {
  TFolderSelectForm form(nullptr);
  form.DriveComboBox1->setDrives({"/", root});
  // Both drives contain the start folder, and the combo selects the root entry, the more specific
  // one.
  form.setStartFolder(root + "/archive/daily");
  EXPECT_EQ(form.DriveComboBox1->itemIndex(), 1);
  form.DriveComboBox1->setItemIndex(0);
  // Setting the index alone does not move the chooser; onChange is what acts on the choice.
  form.DriveComboBox1->onChange();  // as the user's choice
  EXPECT_EQ(form.chosenFolder(), "/");
  EXPECT_EQ(form.folder->caption(), "/");
  EXPECT_EQ(form.DriveComboBox1->itemIndex(), 0);
}

TEST_F(FolderSelectFormTest, BackupLocationTakesTheChosenFolder) {
  // The backup form needs an open database that already holds a ServerSetup record.
  registerServerTables();
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  insert(ServerSetup{});
  db.commit();
  {
    TBackupForm backup(nullptr, db);
    const std::string chosen = root + "/archive/" + big5("功能");
    ScriptedResponder responder;
    // Each queued answer runs when a path button opens the chooser modally.
    responder.add([&](Form& f) {
      TFolderSelectForm& chooser = chooserOf(f);
      EXPECT_EQ(chooser.chosenFolder(), root + "/archive");  // starts at the typed folder
      // The last row is the Big5-named subfolder, because subfolders are sorted and come after the
      // current row.
      chooser.DirectoryListBox1->openItem(chooser.DirectoryListBox1->itemCount() - 1);
      forms::pressKey(&f, Qt::Key_F4);
    });
    // The text already in the path box is where the chooser starts.
    backup.path->setText(root + "/archive");
    backup.pathButton->click();
    EXPECT_EQ(backup.path->text(), chosen);

    responder.add([&](Form& f) {
      chooserOf(f).DirectoryListBox1->openItem(0);
      forms::pressKey(&f, Qt::Key_Escape);
    });
    backup.path2->setText("/tmp");
    backup.path2Button->click();
    EXPECT_EQ(backup.path2->text(), "/tmp");  // cancelled: unchanged
    // No queued answer is left over, so each button click opened a chooser that used its answer.
    EXPECT_EQ(responder.unanswered(), 0);
  }
  // The backup form has gone out of scope before the database is closed.
  db.close();
}

TEST_F(FolderSelectFormTest, Screenshot) {
  const char* out = std::getenv("VARNEL_SCREENSHOT_DIR");
  TFolderSelectForm form(nullptr);
  form.setStartFolder(root + "/archive");
  form.show();
  // The image goes to the directory named by the environment variable when it is set, and
  // otherwise to the root.
  std::string path = std::string(out ? out : root.c_str()) + "/folder_select_form.png";
  EXPECT_TRUE(forms::renderToPng(form, path));
}

}  // namespace
}  // namespace varnel
