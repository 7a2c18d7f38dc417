#pragma once
// Writing a file so that the old one survives every failure: the new content
// goes to a temporary file beside the target, which is renamed over the target
// only when complete. Until commit() the target is untouched; a replacement
// that is not committed removes its temporary file.
//
// Failures throw WriteError: "無法寫入檔案 " + name + ": " + the system's
// reason (Big5), meant for the user's message box.

#include <stdexcept>
#include <string>

namespace varnel::exporting {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path as messages show it: Big5 when it has a Big5 form, else its bytes.
std::string shownFileName(const std::string& path);

// The message of a failed write of path, with the reason given.
WriteError writeError(const std::string& path, const std::string& reason);

class ReplacedFile {
 public:
  // Creates the temporary file beside target; throws WriteError when it
  // cannot (a missing folder, no permission, no space).
  explicit ReplacedFile(std::string target);
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Where the content goes until commit().
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Writes all of data to the temporary file (for writers that do not write
  // the file themselves). Throws WriteError.
  void write(const std::string& data);
  // Flushes the temporary file to disk and renames it over the target.
  // Throws WriteError (the target a folder, the disk full).
  void commit();

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;            // the temporary file while open
  bool committed_ = false;
};

// Writes data to path through a ReplacedFile.
void writeFileReplacing(const std::string& path, const std::string& data);

}  // namespace varnel::exporting
