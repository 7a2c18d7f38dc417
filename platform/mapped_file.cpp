#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnel {

namespace {
constexpr std::size_t kPage = 4096;
std::size_t pageCeil(std::size_t n) { return (n + kPage - 1) & ~(kPage - 1); }
}  // namespace

std::atomic<MappedFile::SpaceAllocator> MappedFile::spaceAllocatorHook{nullptr};
std::atomic<MappedFile::DataSync> MappedFile::dataSyncHook{nullptr};

MappedFile::~MappedFile() { close(); }

int MappedFile::open(const std::string& path, bool* created) {
  close();
  if (created != nullptr) *created = false;
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      fd_ = fd;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != ENOENT) return errno;
    // Exclusive, so that a file another process creates meanwhile is opened
    // as found rather than taken for one of ours.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      if (created != nullptr) *created = true;
      return 0;
    }
    if (errno != EEXIST && errno != EINTR) return errno;
  }
}

int MappedFile::tryLock() {
  if (fd_ < 0) return EBADF;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
  return 0;
}

long long MappedFile::fileSize() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int MappedFile::map(std::size_t initialSize) {
  if (fd_ < 0) return EBADF;
  long long current = fileSize();
  if (current < 0) return errno;
  std::size_t size = static_cast<std::size_t>(current);
  if (size == 0) {
    SpaceAllocator allocate = spaceAllocatorHook.load();
    if (allocate == nullptr) allocate = ::posix_fallocate;
    int rc = allocate(fd_, 0, static_cast<off_t>(initialSize));
    if (rc != 0) return rc;
    size = initialSize;
  }
  if (size > kMaxSize) return EFBIG;
  void* reserved = ::mmap(nullptr, kMaxSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return errno;
  if (size != 0) {
    void* view = ::mmap(reserved, pageCeil(size), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0);
    if (view == MAP_FAILED) {
      int rc = errno;
      ::munmap(reserved, kMaxSize);
      return rc;
    }
    ::madvise(view, pageCeil(size), MADV_WILLNEED);
  }
  base_ = static_cast<char*>(reserved);
  size_ = size;
  return 0;
}

int MappedFile::grow(std::size_t newSize) {
  if (base_ == nullptr) return EBADF;
  if (newSize <= size_) return 0;
  if (newSize > kMaxSize) return EFBIG;
  SpaceAllocator allocate = spaceAllocatorHook.load();
  if (allocate == nullptr) allocate = ::posix_fallocate;
  int rc = allocate(fd_, static_cast<off_t>(size_), static_cast<off_t>(newSize - size_));
  // The page holding the old end is already mapped (a mapping covers whole
  // pages); only whole pages beyond it are added.
  std::size_t from = pageCeil(size_);
  std::size_t to = pageCeil(newSize);
  if (rc == 0 && to > from) {
    void* view = ::mmap(base_ + from, to - from, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_,
                        static_cast<off_t>(from));
    if (view == MAP_FAILED) {
      rc = errno;
      // Give the range back to the reservation; the old view stays intact.
      ::mmap(base_ + from, to - from, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    }
  }
  if (rc != 0) {
    // A full disk may leave part of the new space, and a longer file, behind:
    // the file keeps the size the database's header says.
    while (::ftruncate(fd_, static_cast<off_t>(size_)) != 0 && errno == EINTR) {
    }
    return rc;
  }
  size_ = newSize;
  return 0;
}

int MappedFile::flush() {
  if (base_ == nullptr) return EBADF;
  // A shared mapping's dirty pages are the file's page cache, so fdatasync
  // writes them (and a new size) by itself; an msync in front only doubles the
  // device flushes.
  DataSync sync = dataSyncHook.load();
  if (sync == nullptr) sync = ::fdatasync;
  while (sync(fd_) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int MappedFile::touch() {
  if (fd_ < 0) return EBADF;
  return ::futimens(fd_, nullptr) == 0 ? 0 : errno;
}

void MappedFile::close() {
  if (base_ != nullptr) {
    ::munmap(base_, kMaxSize);
    base_ = nullptr;
  }
  size_ = 0;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace varnel
