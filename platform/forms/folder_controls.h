#pragma once
// The two controls of a folder chooser: a drive combo that lists this machine's
// mounted local file systems, and a directory list that shows the path from the
// root down to the current folder followed by the current folder's subfolders.
// A double click or Enter on an item moves into that folder. Folder names are
// Big5 bytes on disk, as every path the system keeps; a name with no Big5 form
// cannot be kept in a setting and is not listed.

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/controls.h"

namespace varnel::forms {

// The mount points of local disk file systems, "/" first, the others sorted;
// read from the given mounts table (as /proc/self/mounts lays it out).
std::vector<std::string> localMountPoints(const std::string& mountsTable = "/proc/self/mounts");

class DirectoryListBox : public Control<QListWidget> {
 public:
  explicit DirectoryListBox(QWidget* parent);

  // Shows folder (an absolute path, Big5); false when it is not a readable
  // folder, which leaves the list as it was.
  bool setDirectory(const std::string& folder);
  const std::string& directory() const { return directory_; }
  // The folder behind item i: an ancestor, the current folder or a subfolder.
  const std::string& itemPath(int index) const { return paths_[static_cast<size_t>(index)]; }
  int itemCount() const { return count(); }
  // Moves into the folder of item i, as a double click does.
  void openItem(int index);

  std::function<void()> onChange;  // the user moved to another folder

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string directory_;
  std::vector<std::string> paths_;  // item i's folder
};

// Drive combo bound to a directory list: choosing a drive shows its root there.
class DriveComboBox : public ComboBox {
 public:
  DriveComboBox(QWidget* parent, DirectoryListBox* list);
  void setDrives(const std::vector<std::string>& mountPoints);
  // Selects the drive that holds folder (the longest mount point prefix).
  void selectDriveOf(const std::string& folder);

 private:
  DirectoryListBox* list_;  // borrowed, a sibling control
};

}  // namespace varnel::forms
