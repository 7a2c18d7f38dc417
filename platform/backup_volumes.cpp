/*
 * Splits one byte stream into numbered volume files and reads them back. ArchiveVolumeWriter asks
 * its limit callback for each volume's size, writes every volume to a mkostemp temporary beside
 * its final name, and only commit() renames them into place, highest number first, then syncs the
 * folder; the destructor discards an uncommitted set. ArchiveVolumeReader opens volume 1, returns
 * 0 at each volume's end, and leaves the call to openNextVolume() to its caller. Both derive every
 * file name from archiveVolumeName, so writer and reader agree on naming.
 */
#include "platform/backup_volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/big5_text.h"
#include "platform/system_error_text.h"

namespace varnel {

// Loops because write() may store fewer bytes than asked; an interrupted call is retried, and a
// call that stores nothing is reported as ENOSPC so the caller never spins.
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
  // A bare name "db" gives ".", "/db" gives "/", and "bk/x.tbf" gives "bk".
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
  // The search starts after the last slash, so "a.b/c.tar.gz" yields "a.b/c." and volume 12
  // becomes "a.b/c.012".
  std::size_t dot = archiveName.find('.', nameStart);
  if (dot == std::string::npos) return archiveName + ".";
  return archiveName.substr(0, dot + 1);
}

std::string archiveVolumeName(const std::string& archiveName, int volumeNumber) {
  if (volumeNumber <= 1) return archiveName;
  char digits[16];
  // %03d pads to three digits but does not truncate: volume 1000 gives "1000".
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

bool ArchiveVolumeWriter::fail(const char* what, const std::string& path, int code) {
  error_ = big5(what) + path + ": " + errorReasonText(code);
  return false;
}

bool ArchiveVolumeWriter::open() {
  // A writer serves one archive only: once a volume exists or the set is committed, open()
  // refuses.
  if (!tempNames_.empty() || committed_) {
    error_ = big5("備份檔 ") + archiveName_ + big5(" 已在寫入中");
    return false;
  }
  return startVolume();
}

bool ArchiveVolumeWriter::startVolume() {
  const int volumeNumber = volumeCount() + 1;
  const std::string finalName = archiveVolumeName(archiveName_, volumeNumber);
  if (volumeNumber >= 2) {
    if (!nextVolume_) {
      error_ = big5("備份檔需要第 ") + std::to_string(volumeNumber) + big5(" 片磁碟片 (") + finalName +
               big5("), 但沒有人可以放入");
      return false;
    }
    // The handler runs before the limit is read, so any change it makes to what volumeLimit_
    // returns applies to this very volume.
    if (!nextVolume_(volumeNumber, finalName)) {
      error_ = big5("第 ") + std::to_string(volumeNumber) + big5(" 片磁碟片 (") + finalName + big5(") 已取消");
      return false;
    }
  }
  const long long limit = volumeLimit_ ? volumeLimit_() : 0;
  if (limit < 0) {
    error_ = big5("磁碟空間不足, 無法寫入第 ") + std::to_string(volumeNumber) + big5(" 片磁碟片 (") + finalName + ")";
    return false;
  }
  // The temporary sits in the final name's folder, so the later rename stays within one file
  // system; mkostemp replaces the X's in place.
  std::string temp = finalName + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;  // before the texts are converted
    error_ = big5("無法在 ") + finalName + big5(" 旁建立暫存檔: ") + errorReasonText(code);
    return false;
  }
  fd_ = fd;
  tempNames_.push_back(temp);
  unlimited_ = limit == 0;
  volumeLeft_ = limit;
  return true;
}

bool ArchiveVolumeWriter::finishVolume() {
  const std::string& temp = tempNames_.back();
  int fd = fd_;
  // fd_ is cleared first, so after any failure here no descriptor is left for discard() to close a
  // second time.
  fd_ = -1;
  // A full disk may surface only here, when delayed blocks are allocated.
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    return fail("無法寫入 ", temp, code);
  }
  if (::close(fd) != 0) return fail("無法寫入 ", temp, errno);
  return true;
}

bool ArchiveVolumeWriter::write(const char* data, std::size_t size) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = big5("備份檔 ") + archiveName_ + big5(" 沒有開啟寫入");
    return false;
  }
  while (size > 0) {
    // A new volume starts only when more bytes arrive, so a stream that ends exactly at a limit
    // leaves no empty trailing volume. With a limit of 100 and 250 bytes written, volume 1 takes
    // 100, volume 2 takes 100 and volume 3 holds 50.
    if (!unlimited_ && volumeLeft_ == 0) {
      if (!finishVolume() || !startVolume()) return false;
    }
    std::size_t piece = unlimited_ ? size : static_cast<std::size_t>(std::min<long long>(
                                                static_cast<long long>(size), volumeLeft_));
    if (!writeWholeBuffer(fd_, data, piece)) return fail("無法寫入 ", tempNames_.back(), errno);
    data += piece;
    size -= piece;
    if (!unlimited_) volumeLeft_ -= static_cast<long long>(piece);
  }
  return true;
}

bool ArchiveVolumeWriter::commit() {
  if (tempNames_.empty() || committed_) {
    if (error_.empty()) error_ = big5("備份檔 ") + archiveName_ + big5(" 沒有可完成的內容");
    return false;
  }
  if (fd_ >= 0 && !finishVolume()) return false;
  // Counts down from the highest volume; when a rename fails, the lower-numbered volumes are still
  // temporaries and the name of volume 1 still holds the previous archive.
  for (int k = volumeCount(); k >= 1; --k) {
    const std::string finalName = archiveVolumeName(archiveName_, k);
    if (::rename(tempNames_[k - 1].c_str(), finalName.c_str()) != 0) {
      return fail("無法把新的備份檔改名為 ", finalName, errno);
    }
    // From here on this volume belongs to the archive, not to the temporaries.
    tempNames_[k - 1].clear();
  }
  committed_ = true;
  // committed_ is set before the folder sync, so a sync failure is reported but the destructor no
  // longer discards anything.
  int code = syncFolderOf(archiveName_);
  // Volumes beyond the new last one belong to an older archive; restore would
  // never read them, but they would mislead a person copying the archive.
  for (int k = volumeCount() + 1;; ++k) {
    // Stops at the first number that cannot be removed, so only a consecutive run of stale volumes
    // is cleared.
    if (::unlink(archiveVolumeName(archiveName_, k).c_str()) != 0) break;
  }
  if (code != 0) {
    error_ = big5("無法把 ") + archiveName_ + big5(" 的資料夾寫入磁碟: ") + errorReasonText(code);
    return false;
  }
  return true;
}

void ArchiveVolumeWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  for (const std::string& temp : tempNames_) {
    // Entries cleared by commit() are already final files and are skipped.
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
    // Only a missing file gets the message naming the volume number; other errors carry the
    // system's text.
    error_ = code == ENOENT ? big5("找不到備份檔的第 ") + std::to_string(volumeNumber) + big5(" 片磁碟片: ") + name
                            : big5("無法開啟 ") + name + ": " + errorReasonText(code);
    return false;
  }
  struct stat st;
  // A directory or device under the volume's name is rejected here, and errorCode_ is not set for
  // it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error_ = name + big5(" 不是一般檔案");
    return false;
  }
  fd_ = fd;
  volumeNumber_ = volumeNumber;
  return true;
}

bool ArchiveVolumeReader::open() {
  if (!openVolume(1)) return false;
  totalSize_ = 0;
  // Sums consecutive regular files from volume 1 on, stopping at the first gap; the total only
  // sizes the progress.
  for (int k = 1;; ++k) {
    struct stat st;
    if (::stat(archiveVolumeName(archiveName_, k).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) break;
    totalSize_ += st.st_size;
  }
  return true;
}

long long ArchiveVolumeReader::read(char* data, std::size_t size) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = big5("備份檔 ") + archiveName_ + big5(" 沒有開啟讀取");
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    // 0 marks only this volume's end; the caller decides whether to call openNextVolume().
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    errorCode_ = errno;
    error_ = big5("無法讀取 ") + archiveVolumeName(archiveName_, volumeNumber_) + ": " + errorReasonText(errorCode_);
    return -1;
  }
}

bool ArchiveVolumeReader::openNextVolume() { return openVolume(volumeNumber_ + 1); }

}  // namespace varnel
