#pragma once
// The volumes of a backup archive: one byte stream cut into consecutive pieces,
// each a file of its own. The first volume carries the archive's own name;
// volume k (k >= 2) is the archive's volume base name followed by k as three
// digits: "bk/VarnelNet0.tbf", "bk/VarnelNet0.002", "bk/VarnelNet0.003", ...

#include <functional>
#include <string>
#include <vector>

namespace varnel {

// The archive name up to and including the first "." of its last path
// component, so a dot in a folder name ("/home/john.doe/bk") never counts.
// A file name without a dot gets one appended.
std::string archiveVolumeBaseName(const std::string& archiveName);

// The file of volume `volumeNumber` (1 is the archive name itself).
std::string archiveVolumeName(const std::string& archiveName, int volumeNumber);

// Writes all size bytes to fd, retrying short writes; false with errno set
// (a write that makes no progress counts as a full disk).
bool writeWholeBuffer(int fd, const char* data, std::size_t size);

// Syncs the folder that holds `path`, so that a rename into it is durable.
// Returns 0 or the system error code.
int syncFolderOf(const std::string& path);

// Writes a byte stream into volumes of at most a given size, each first as a
// temporary file beside its final name. commit() renames them all into place
// only after the last byte is on disk; until then, and whenever the writer is
// destroyed uncommitted, the previous archive of that name is untouched and no
// temporary file is left behind.
// Operations return false on failure and leave the reason in error(), in the
// operator's language (Big5), with paths as given.
// REQUIRES: one thread at a time.
class ArchiveVolumeWriter {
 public:
  // Asked for the size limit of each volume as it starts: 0 means no limit, a
  // negative value means there is no room for another volume (an error).
  using VolumeLimit = std::function<long long()>;
  // Asked before volume k >= 2 starts; true to go on. Absent: needing a
  // further volume is an error, so an unattended backup never waits.
  using NextVolume = std::function<bool(int volumeNumber, const std::string& volumeName)>;

  ArchiveVolumeWriter(std::string archiveName, VolumeLimit volumeLimit, NextVolume nextVolume);
  ~ArchiveVolumeWriter();  // removes every temporary file when not committed
  ArchiveVolumeWriter(const ArchiveVolumeWriter&) = delete;
  ArchiveVolumeWriter& operator=(const ArchiveVolumeWriter&) = delete;

  // Starts the first volume. Must succeed before write().
  bool open();
  // Appends bytes, starting further volumes as each one fills up.
  bool write(const char* data, std::size_t size);
  // Syncs the last volume, renames every volume over its final name (the first
  // volume last, so the archive's own name appears only once all its pieces are
  // there), syncs the folder and removes higher-numbered volumes left over from
  // an older, longer archive of the same name.
  bool commit();
  // Removes the temporary files now.
  void discard();

  int volumeCount() const { return static_cast<int>(tempNames_.size()); }
  const std::string& error() const { return error_; }

 private:
  bool startVolume();
  bool finishVolume();
  bool fail(const char* what, const std::string& path, int code);  // what: a UTF-8 literal

  std::string archiveName_;
  VolumeLimit volumeLimit_;
  NextVolume nextVolume_;                 // may be empty
  std::vector<std::string> tempNames_;    // [k-1] = temporary file of volume k
  int fd_ = -1;                           // the open last volume; -1 when none
  long long volumeLeft_ = 0;              // bytes the open volume may still take
  bool unlimited_ = false;                // the open volume has no size limit
  bool committed_ = false;                // the temporary files are now the archive
  std::string error_;
};

// Reads the volumes of an archive back as one byte stream. The reader finds
// them itself, by name, and never removes or changes a file.
// REQUIRES: one thread at a time.
class ArchiveVolumeReader {
 public:
  explicit ArchiveVolumeReader(std::string archiveName);
  ~ArchiveVolumeReader();
  ArchiveVolumeReader(const ArchiveVolumeReader&) = delete;
  ArchiveVolumeReader& operator=(const ArchiveVolumeReader&) = delete;

  // Opens the first volume.
  bool open();
  // Reads up to size bytes of the open volume; 0 at its end. -1 on failure.
  long long read(char* data, std::size_t size);
  // Moves on to the next volume; false (with the reason, as the writer's) when
  // it is missing.
  bool openNextVolume();

  // The total size of the first volume and the consecutive volumes found after
  // it when the reader was opened (for progress; a leftover volume of an older
  // archive may count too).
  long long totalSize() const { return totalSize_; }
  int volumeNumber() const { return volumeNumber_; }
  const std::string& error() const { return error_; }
  // The system's error code behind error() when a volume could not be opened
  // or read; 0 otherwise.
  int errorCode() const { return errorCode_; }

 private:
  bool openVolume(int volumeNumber);

  std::string archiveName_;
  int fd_ = -1;              // the open volume; -1 when none
  int volumeNumber_ = 0;     // number of the open volume, 0 before open()
  long long totalSize_ = 0;
  std::string error_;
  int errorCode_ = 0;
};

}  // namespace varnel
