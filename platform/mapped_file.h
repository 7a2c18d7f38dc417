#pragma once
// The database file, mapped whole into one address range reserved once, so that
// the base never moves and no pointer into the file dangles when it grows.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace varnel {

// Owns one open file (close-on-exec, created 0600 when absent), the advisory
// lock that tells whether another process uses it, and its mapping.
// The reserved range is kMaxSize bytes; the file is mapped over its start and
// grows into it. Operations return 0 or the system error code; none raises.
// REQUIRES: one thread at a time (the engine's lock serialises growth).
class MappedFile {
 public:
  // An offset into the file must fit in 31 bits, so the file stays below this.
  static constexpr std::size_t kMaxSize = std::size_t(1) << 31;

  MappedFile() = default;
  ~MappedFile();  // unmaps and closes without flushing
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Opens the file for reading and writing, creating it when absent; tells
  // whether it was created by this call (an empty file found is not).
  int open(const std::string& path, bool* created = nullptr);
  // Takes the exclusive advisory lock without waiting. EWOULDBLOCK: another
  // process holds it. The kernel drops it when this process ends.
  int tryLock();
  // The file's size on disk, or -1.
  long long fileSize() const;
  // Extends an empty file to initialSize (zeros), reserves the range and maps
  // the whole file into it.
  int map(std::size_t initialSize);
  // Extends the file to newSize with the space really allocated (a full disk is
  // an error here, never a later SIGBUS), then maps the new tail in place. On
  // failure the file is cut back to its old size (a file system may have
  // extended part of it) and the view stays as it was.
  int grow(std::size_t newSize);
  // Writes the whole view (and a new size) to disk and waits: one fdatasync,
  // which on Linux covers a shared mapping's dirty pages.
  int flush();
  // Sets the file's last-write time to now.
  int touch();
  // Unmaps and closes (dropping the lock).
  void close();

  // Test seam: allocates the file's new space in place of posix_fallocate
  // (same arguments and result), so that a test can fail a growth, or a new
  // file's first space, as a full disk does. Never set outside tests.
  using SpaceAllocator = int (*)(int fd, off_t offset, off_t length);
  static std::atomic<SpaceAllocator> spaceAllocatorHook;
  // Test seam: writes the file to disk in place of fdatasync (0, or -1 with
  // errno set), so that a test can fail a flush as a failing disk does.
  // Never set outside tests.
  using DataSync = int (*)(int fd);
  static std::atomic<DataSync> dataSyncHook;

  bool isOpen() const { return fd_ >= 0; }
  bool isMapped() const { return base_ != nullptr; }
  char* base() const { return base_; }
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;             // the open file, O_CLOEXEC; -1 when closed
  char* base_ = nullptr;    // start of the reserved range; null until mapped
  std::size_t size_ = 0;    // bytes of the file mapped at base_
};

}  // namespace varnel
