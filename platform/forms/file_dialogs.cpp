/*
 * Runs the save, open and folder choosers through one function. It either asks the installed
 * answerer or builds a modal QFileDialog set up for the requested kind. Big5 texts go through
 * toQt, and paths go through the local 8-bit encoding both ways.
 */
#include "platform/forms/file_dialogs.h"

#include <QFileDialog>

#include "platform/forms/qt_text.h"

namespace varnel::forms {
namespace {

FileDialogAnswerer& answerer() {
  static FileDialogAnswerer instance;
  return instance;
}

QString localPath(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

std::optional<std::string> run(FileDialogKind kind, const FileDialogRequest& request, QWidget* owner) {
  // With an answerer set, no dialog is built and owner is not used.
  if (answerer()) return answerer()(kind, request);
  QFileDialog dialog(owner, toQt(request.title), localPath(request.initialDir), toQt(request.filter));
  // Off so that choosing an existing file returns at once with its name.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  switch (kind) {
    case FileDialogKind::save:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      break;
    case FileDialogKind::open:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case FileDialogKind::folder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
  // A folder chooser ignores fileName; only the save and open kinds preselect a file.
  if (!request.fileName.empty() && kind != FileDialogKind::folder) dialog.selectFile(localPath(request.fileName));
  // Cancelling, or accepting with nothing selected, gives nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Only the first selection is returned; each mode set above allows a single choice.
  return dialog.selectedFiles().front().toLocal8Bit().toStdString();
}

}  // namespace

void setFileDialogAnswerer(FileDialogAnswerer newAnswerer) { answerer() = std::move(newAnswerer); }

std::optional<std::string> askSaveFileName(const FileDialogRequest& request, QWidget* owner) {
  return run(FileDialogKind::save, request, owner);
}

std::optional<std::string> askOpenFileName(const FileDialogRequest& request, QWidget* owner) {
  return run(FileDialogKind::open, request, owner);
}

std::optional<std::string> askFolder(const FileDialogRequest& request, QWidget* owner) {
  return run(FileDialogKind::folder, request, owner);
}

}  // namespace varnel::forms
