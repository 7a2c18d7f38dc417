#include "platform/export/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/big5_text.h"
#include "platform/system_error_text.h"

namespace varnel::exporting {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file-creation mask, read without changing it (setting it to
// read it would race with other threads creating files).
mode_t processUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

std::string shownFileName(const std::string& path) {
  try {
    return utf8ToBig5(path);
  } catch (const TextConversionError&) {
    return path;
  }
}

WriteError writeError(const std::string& path, const std::string& reason) {
  return WriteError(big5("無法寫入檔案 ") + shownFileName(path) + ": " + reason);
}

ReplacedFile::ReplacedFile(std::string target) : target_(std::move(target)) {
  std::string pattern = folderOf(target_) + "/." + baseOf(target_) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw writeError(target_, systemErrorText(errno));
  temporary_ = pattern;
  // mkostemp makes the file 0600; the export is an ordinary document.
  fchmod(fd_, 0666 & ~processUmask());
}

ReplacedFile::~ReplacedFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
}

void ReplacedFile::write(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw writeError(target_, systemErrorText(errno));
    done += static_cast<size_t>(n);
  }
}

void ReplacedFile::commit() {
  // A writer that wrote the temporary file by name has written through its
  // own descriptor; syncing ours flushes the same file.
  if (fsync(fd_) != 0) throw writeError(target_, systemErrorText(errno));
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw writeError(target_, systemErrorText(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0) throw writeError(target_, systemErrorText(errno));
  committed_ = true;
}

void writeFileReplacing(const std::string& path, const std::string& data) {
  ReplacedFile file(path);
  file.write(data);
  file.commit();
}

}  // namespace varnel::exporting
