#pragma once
// Choosing a file to save or open and a folder. Qt's own overwrite question is
// off: the forms ask their own. Texts (title, filter) are Big5; paths are the
// file system's bytes. nullopt: the user cancelled.
//
// Tests install an answerer instead of showing the desktop's dialogs.

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace varnel::forms {

struct FileDialogRequest {
  std::string title;          // Big5, e.g. "請輸入備份檔案"
  std::string filter;         // Big5, e.g. "備份檔案 (*.tbf)"
  std::string defaultSuffix;  // without the dot, e.g. "tbf"
  std::string initialDir;
  std::string fileName;       // initial file name, e.g. "VarnelNet"
};

enum class FileDialogKind { save, open, folder };

std::optional<std::string> askSaveFileName(const FileDialogRequest& request, QWidget* owner);
std::optional<std::string> askOpenFileName(const FileDialogRequest& request, QWidget* owner);
// Only title and initialDir are used.
std::optional<std::string> askFolder(const FileDialogRequest& request, QWidget* owner);

using FileDialogAnswerer =
    std::function<std::optional<std::string>(FileDialogKind kind, const FileDialogRequest& request)>;
// Null restores the real dialogs.
void setFileDialogAnswerer(FileDialogAnswerer answerer);

}  // namespace varnel::forms
