/*
 * Builds the folder chooser from the file system. localMountPoints filters a mounts table into the
 * drive list. DirectoryListBox::setDirectory rebuilds its rows and the parallel paths_ vector from
 * one folder, and openItem moves into a row's path. DriveComboBox is bound to its list, so
 * choosing a drive calls setDirectory on the mount point and then the list's onChange, as a move
 * inside the list does.
 */
#include "platform/forms/folder_controls.h"

#include <QKeyEvent>
#include <cctype>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/qt_text.h"

namespace varnel::forms {
namespace {

namespace fs = std::filesystem;

// File systems that hold files a person keeps; pseudo and memory file systems
// (proc, sysfs, cgroup, tmpfs, overlay, ...) are left out.
bool isDiskFilesystem(const std::string& type) {
  // Compared by exact name, so a file system type not listed here is never offered.
  static const std::set<std::string> kinds = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat",
                                              "exfat", "ntfs", "ntfs3", "fuseblk", "f2fs", "jfs",
                                              "reiserfs", "hfsplus", "zfs"};
  return kinds.count(type) != 0;
}

// /proc/self/mounts writes blanks in a path as "\040" (octal escapes).
std::string unescapeMountPath(const std::string& field) {
  // A backslash followed by a digit takes the next three characters as octal: "/mnt/a\040b"
  // becomes "/mnt/a b", since octal 040 is 32, a blank.
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
      path += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// A name is showable only when big5ToUtf8 accepts it; any conversion failure hides it.
bool showable(const std::string& name) {
  try {
    big5ToUtf8(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// "/home/ann" gives "/home", "/home" gives "/", and "/" stays "/".
std::string parentOf(const std::string& folder) {
  if (folder == "/") return folder;
  size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

}  // namespace

// An unreadable table yields just {"/"}. The set drops mount points listed twice and keeps the
// rest sorted.
std::vector<std::string> localMountPoints(const std::string& mountsTable) {
  std::set<std::string> others;
  std::ifstream table(mountsTable);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> point >> type)) continue;
    point = unescapeMountPath(point);
    if (point != "/" && isDiskFilesystem(type) && showable(point)) others.insert(point);
  }
  std::vector<std::string> points{"/"};
  points.insert(points.end(), others.begin(), others.end());
  return points;
}

DirectoryListBox::DirectoryListBox(QWidget* parent) : Control(parent, "TDirectoryListBox") {
  QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    int index = row(item);
    runGuarded([this, index] { openItem(index); });
  });
}

bool DirectoryListBox::setDirectory(const std::string& folder) {
  std::error_code error;
  // An empty, relative or non-folder path fails here, before the list is touched.
  if (folder.empty() || folder[0] != '/' || !fs::is_directory(folder, error)) return false;
  // A trailing slash is dropped, so "/home/" becomes "/home" and child paths join with one slash;
  // "/" itself is kept.
  std::string current = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;

  std::vector<std::string> subfolders;
  fs::directory_iterator it(current, fs::directory_options::skip_permission_denied, error);
  if (error) return false;
  for (const fs::directory_entry& entry : it) {
    std::error_code kindError;
    std::string name = entry.path().filename().string();
    // Names starting with a dot, entries whose kind cannot be read, and non-Big5 names are
    // skipped.
    if (name.empty() || name[0] == '.' || !entry.is_directory(kindError) || !showable(name)) continue;
    subfolders.push_back(name);
  }
  std::sort(subfolders.begin(), subfolders.end());

  // Ancestors from the root down, each indented one step more, as the old
  // directory list drew its open folders.
  std::vector<std::string> chain;
  // For "/home/ann" the chain becomes "/", "/home", "/home/ann": each parent is put in front as
  // the walk climbs to the root.
  for (std::string at = current;; at = parentOf(at)) {
    chain.insert(chain.begin(), at);
    if (at == "/") break;
  }
  clear();
  paths_.clear();
  int depth = 0;
  for (const std::string& at : chain) {
    std::string name = at == "/" ? "/" : at.substr(at.find_last_of('/') + 1);
    addItem(QString(depth * 2, QChar(' ')) + toQt(name));
    paths_.push_back(at);
    ++depth;
  }
  // Subfolders sit one step deeper than the current folder, at two blanks per step.
  for (const std::string& name : subfolders) {
    addItem(QString(depth * 2, QChar(' ')) + toQt(name));
    paths_.push_back(current == "/" ? "/" + name : current + "/" + name);
  }
  directory_ = current;
  // Selects the current folder, the last row of the chain.
  setCurrentRow(static_cast<int>(chain.size()) - 1);
  return true;
}

void DirectoryListBox::openItem(int index) {
  if (index < 0 || index >= count()) return;
  std::string target = paths_[static_cast<size_t>(index)];
  // Opening the current folder's own row does nothing; onChange fires only after a successful
  // move.
  if (target != directory_ && setDirectory(target) && onChange) onChange();
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    int index = currentRow();
    runGuarded([this, index] { openItem(index); });
    return;
  }
  QListWidget::keyPressEvent(event);
}

DriveComboBox::DriveComboBox(QWidget* parent, DirectoryListBox* list) : ComboBox(parent), list_(list) {
  setProperty("varnelClassName", "TDriveComboBox");
  onChange = [this] {
    std::string drive = text();
    // The combo's text is a mount point, so the list moves to that file system's root.
    if (list_->setDirectory(drive) && list_->onChange) list_->onChange();
  };
}

void DriveComboBox::setDrives(const std::vector<std::string>& mountPoints) {
  clearItems();
  for (const std::string& point : mountPoints) addItem(point);
}

void DriveComboBox::selectDriveOf(const std::string& folder) {
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < itemCount(); ++i) {
    std::string point = itemText(i);
    // With "/" and "/home" listed, "/home/ann" selects "/home" because it is longer. "/homework"
    // matches only "/", because the prefix must end at a slash.
    bool holds = point == "/" || folder == point || folder.rfind(point + "/", 0) == 0;
    if (holds && (best < 0 || point.size() > bestLength)) {
      best = i;
      bestLength = point.size();
    }
  }
  setItemIndex(best);
}

}  // namespace varnel::forms
