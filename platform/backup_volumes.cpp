#include "platform/backup_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/system_error_text.h"

namespace varnel {

bool writeWholeBuffer(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int syncFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a directory; the renames stand regardless.
  return code == EINVAL ? 0 : code;
}

std::string archiveVolumeBaseName(const std::string& archiveName) {
  std::size_t nameStart = archiveName.rfind('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = archiveName.find('.', nameStart);
  if (dot == std::string::npos) return archiveName + ".";
  return archiveName.substr(0, dot + 1);
}

std::string archiveVolumeName(const std::string& archiveName, int volumeNumber) {
  if (volumeNumber <= 1) return archiveName;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", volumeNumber);
  return archiveVolumeBaseName(archiveName) + digits;
}

// ---------------------------------------------------------------------------

ArchiveVolumeWriter::ArchiveVolumeWriter(std::string archiveName, VolumeLimit volumeLimit,
                                         NextVolume nextVolume)
    : archiveName_(std::move(archiveName)),
      volumeLimit_(std::move(volumeLimit)),
      nextVolume_(std::move(nextVolume)) {}

ArchiveVolumeWriter::~ArchiveVolumeWriter() {
  if (!committed_) discard();
}

bool ArchiveVolumeWriter::fail(const std::string& what, const std::string& path, int code) {
  error_ = what + " " + path + ": " + systemErrorText(code);
  return false;
}

bool ArchiveVolumeWriter::open() {
  if (!tempNames_.empty() || committed_) {
    error_ = "the archive " + archiveName_ + " is already being written";
    return false;
  }
  return startVolume();
}

bool ArchiveVolumeWriter::startVolume() {
  const int volumeNumber = volumeCount() + 1;
  const std::string finalName = archiveVolumeName(archiveName_, volumeNumber);
  if (volumeNumber >= 2) {
    if (!nextVolume_) {
      error_ = "the archive needs volume " + std::to_string(volumeNumber) + " (" + finalName +
               ") and no one is there to allow it";
      return false;
    }
    if (!nextVolume_(volumeNumber, finalName)) {
      error_ = "volume " + std::to_string(volumeNumber) + " (" + finalName + ") was refused";
      return false;
    }
  }
  const long long limit = volumeLimit_ ? volumeLimit_() : 0;
  if (limit < 0) {
    error_ = "no room for volume " + std::to_string(volumeNumber) + " (" + finalName + ")";
    return false;
  }
  std::string temp = finalName + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a file beside", finalName, errno);
  fd_ = fd;
  tempNames_.push_back(temp);
  unlimited_ = limit == 0;
  volumeLeft_ = limit;
  return true;
}

bool ArchiveVolumeWriter::finishVolume() {
  const std::string& temp = tempNames_.back();
  int fd = fd_;
  fd_ = -1;
  // A full disk may surface only here, when delayed blocks are allocated.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return fail("cannot write", temp, code);
  }
  if (::close(fd) != 0) return fail("cannot write", temp, errno);
  return true;
}

bool ArchiveVolumeWriter::write(const char* data, std::size_t size) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "the archive " + archiveName_ + " is not open for writing";
    return false;
  }
  while (size > 0) {
    if (!unlimited_ && volumeLeft_ == 0) {
      if (!finishVolume() || !startVolume()) return false;
    }
    std::size_t piece = unlimited_ ? size : static_cast<std::size_t>(std::min<long long>(
                                                static_cast<long long>(size), volumeLeft_));
    if (!writeWholeBuffer(fd_, data, piece)) return fail("cannot write", tempNames_.back(), errno);
    data += piece;
    size -= piece;
    if (!unlimited_) volumeLeft_ -= static_cast<long long>(piece);
  }
  return true;
}

bool ArchiveVolumeWriter::commit() {
  if (tempNames_.empty() || committed_) {
    if (error_.empty()) error_ = "the archive " + archiveName_ + " has nothing to commit";
    return false;
  }
  if (fd_ >= 0 && !finishVolume()) return false;
  for (int k = volumeCount(); k >= 1; --k) {
    const std::string finalName = archiveVolumeName(archiveName_, k);
    if (::rename(tempNames_[k - 1].c_str(), finalName.c_str()) != 0) {
      return fail("cannot rename the new volume onto", finalName, errno);
    }
    // From here on this volume belongs to the archive, not to the temporaries.
    tempNames_[k - 1].clear();
  }
  committed_ = true;
  int code = syncFolderOf(archiveName_);
  // Volumes beyond the new last one belong to an older archive; restore would
  // never read them, but they would mislead a person copying the archive.
  for (int k = volumeCount() + 1;; ++k) {
    if (::unlink(archiveVolumeName(archiveName_, k).c_str()) != 0) break;
  }
  if (code != 0) return fail("cannot sync the folder of", archiveName_, code);
  return true;
}

void ArchiveVolumeWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  for (const std::string& temp : tempNames_) {
    if (!temp.empty()) ::unlink(temp.c_str());
  }
  tempNames_.clear();
}

// ---------------------------------------------------------------------------

ArchiveVolumeReader::ArchiveVolumeReader(std::string archiveName)
    : archiveName_(std::move(archiveName)) {}

ArchiveVolumeReader::~ArchiveVolumeReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveVolumeReader::openVolume(int volumeNumber) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  const std::string name = archiveVolumeName(archiveName_, volumeNumber);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    errorCode_ = code;
    error_ = code == ENOENT ? "volume " + std::to_string(volumeNumber) + " of the archive is missing: " + name
                            : "cannot open " + name + ": " + systemErrorText(code);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error_ = name + " is not a regular file";
    return false;
  }
  fd_ = fd;
  volumeNumber_ = volumeNumber;
  return true;
}

bool ArchiveVolumeReader::open() {
  if (!openVolume(1)) return false;
  totalSize_ = 0;
  for (int k = 1;; ++k) {
    struct stat st;
    if (::stat(archiveVolumeName(archiveName_, k).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) break;
    totalSize_ += st.st_size;
  }
  return true;
}

long long ArchiveVolumeReader::read(char* data, std::size_t size) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "the archive " + archiveName_ + " is not open for reading";
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    errorCode_ = errno;
    error_ = "cannot read " + archiveVolumeName(archiveName_, volumeNumber_) + ": " + systemErrorText(errorCode_);
    return -1;
  }
}

bool ArchiveVolumeReader::openNextVolume() { return openVolume(volumeNumber_ + 1); }

}  // namespace varnel
