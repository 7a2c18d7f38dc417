#pragma once
#include <string>

namespace varnel::test {

// A fresh directory under $TMPDIR (or /tmp) that becomes the working directory
// for the lifetime of the object, then is removed with everything in it.
// Each test runs as a process of its own under ctest, so changing the working
// directory here cannot disturb another test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previousDir_;
};

}  // namespace varnel::test
