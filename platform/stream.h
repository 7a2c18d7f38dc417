#pragma once
// Byte streams in place of the class library's streams: a position, a size,
// reads that may return short, and writes that either write everything or
// throw. TZlib, the program download and the backups move bytes through them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel {

class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns how many were read
  // (0 at the end). Throws StreamError on an I/O failure.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes all count bytes at the position or throws StreamError.
  virtual void WriteBuffer(const void* buffer, size_t count) = 0;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
  virtual void SetPosition(uint64_t position) = 0;
};

// A growable in-memory stream. Writing past the end extends it.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  uint64_t Size() const override { return bytes_.size(); }
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t position) override;

  const std::vector<char>& bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
  size_t position_ = 0;  // never beyond bytes_.size()
};

// A file opened for reading or for writing (created or truncated), close-on-exec.
class TFileStream : public TStream {
 public:
  enum Mode { OpenRead, Create };
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  void WriteBuffer(const void* buffer, size_t count) override;
  uint64_t Size() const override;
  uint64_t Position() const override;
  void SetPosition(uint64_t position) override;

 private:
  int fd_;  // owned, open for the object's lifetime
  std::string path_;
};

}  // namespace varnel
