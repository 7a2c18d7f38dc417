#pragma once
// Opening documents and starting outside programs, as the shell did: a help page
// or an exported file opens in the desktop's viewer; the updater starts on its
// own; the barcode reader's program runs while the caller waits.
//
// Every path is checked before use: nothing happens for a file that does not
// exist, and programs start only from a file that exists and is executable.
// Started programs inherit no descriptor of ours (every one is close-on-exec).
//
// Tests replace the desktop side (setShellOpener) so that nothing is launched.

#include <functional>
#include <string>
#include <vector>

class QUrl;

namespace varnel::forms {

// Opens a local file (a help page, an exported file) with the desktop's
// viewer when it exists. Returns whether it existed and was handed over.
bool shellOpenFile(const std::string& path);

// Opens a web address (the about box's links).
bool shellOpenUrl(const std::string& url);

// Starts a program without waiting (the updater). Returns false when the file
// is missing, not executable or could not be started.
bool startProgram(const std::string& path);

// Runs a program with no arguments and waits for it to end, the caller's
// window inert meanwhile. Returns its exit status, or -1 when it could not be
// run (missing, not executable, killed by a signal).
int runProgramAndWait(const std::string& path);

// What the desktop is asked to open; tests install one that records the calls.
// Null restores the real desktop.
using ShellOpener = std::function<bool(const QUrl& url)>;
void setShellOpener(ShellOpener opener);

}  // namespace varnel::forms
