/*
 * Opens files and web addresses through the desktop, or through an opener that tests install, and
 * starts outside programs after checking their paths. The opener is kept in a function-local
 * static, and openWithDesktop asks it before QDesktopServices. startProgram detaches the new
 * program. runProgramAndWait spawns it with posix_spawn, then blocks in waitpid while the active
 * window is disabled.
 */
#include "platform/forms/shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace varnel::forms {
namespace {

ShellOpener& opener() {
  static ShellOpener instance;
  return instance;
}

bool openWithDesktop(const QUrl& url) {
  // A non-empty opener replaces the desktop entirely, and its answer is returned as it is.
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(url);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes this check.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
  return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void setShellOpener(ShellOpener newOpener) { opener() = std::move(newOpener); }

bool shellOpenFile(const std::string& path) {
  if (!isRegularFile(path)) return false;
  return openWithDesktop(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
}

bool shellOpenUrl(const std::string& url) {
  // In strict mode a malformed address is invalid and returns false before the desktop is asked.
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  return openWithDesktop(parsed);
}

bool startProgram(const std::string& path) {
  if (!isExecutableFile(path)) return false;
  return QProcess::startDetached(QString::fromLocal8Bit(path.c_str()), {});
}

int runProgramAndWait(const std::string& path) {
  if (!isExecutableFile(path)) return -1;
  // The only argument is the program's own path; posix_spawn takes non-const pointers, hence the
  // cast.
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  // The caller's window takes no input while the program runs.
  QWidget* window = QApplication::activeWindow();
  // The window is the active one at the time of the call; with no active window nothing is
  // disabled.
  if (window) window->setEnabled(false);
  int status = 0;
  pid_t done;
  // A wait interrupted by a signal is retried, so the program's real end is waited for.
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  // Input is restored before the result is examined, so the failure paths re-enable the window
  // too.
  if (window) window->setEnabled(true);
  // A failed wait, or a program ended by a signal, gives -1 rather than a status.
  if (done < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace varnel::forms
