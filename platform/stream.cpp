/*
 * Implements TStream over a growable byte vector and over a POSIX file descriptor. File errors
 * become StreamError with the action, the path and the system's text for errno.
 */
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system_error_text.h"

namespace varnel {

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // position_ never passes the size, so this subtraction cannot wrap, and at the end n is 0.
  size_t n = std::min(count, bytes_.size() - position_);
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::WriteBuffer(const void* buffer, size_t count) {
  // Because the position is never past the end, every byte that resize adds is then overwritten by
  // the copy.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  if (count) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
}

void TMemoryStream::SetPosition(uint64_t position) {
  // Positions past the end are held at the end: asking for 100 on a 40-byte stream gives 40.
  position_ = static_cast<size_t>(std::min<uint64_t>(position, bytes_.size()));
}

namespace {
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  // Every failure message reads "<what> <path>: <system text>".
  throw StreamError(what + " " + path + ": " + systemErrorText(errno));
}
}  // namespace

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
  // Create opens the file read-write, making it if it is missing and emptying it if it exists; the
  // 0644 mode only applies when the file is created.
  int flags = mode == OpenRead ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd_ < 0) fail("cannot open", path);
}

TFileStream::~TFileStream() { ::close(fd_); }

size_t TFileStream::Read(void* buffer, size_t count) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, count);
    // A short read is returned as it is, and 0 means end of file; a read cut off by a signal
    // (EINTR) is retried.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) fail("cannot read", path_);
  }
}

void TFileStream::WriteBuffer(const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = ::write(fd_, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path_);
    }
    // write may take fewer bytes than asked, so the loop moves on past them and writes the rest.
    p += n;
    count -= static_cast<size_t>(n);
  }
}

uint64_t TFileStream::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) fail("cannot stat", path_);
  return static_cast<uint64_t>(st.st_size);
}

uint64_t TFileStream::Position() const {
  off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) fail("cannot seek", path_);
  return static_cast<uint64_t>(pos);
}

void TFileStream::SetPosition(uint64_t position) {
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) fail("cannot seek", path_);
}

}  // namespace varnel
