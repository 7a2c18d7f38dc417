#pragma once
// The backup archive of the database file, in place of the backup component the
// server's backup form was written against.
//
// Archive format: one gzip stream (deflate at zlib's fastest level; the gzip
// header names the source file, the trailer holds the CRC-32 and the size mod
// 2^32 of the data) whose data is the database file alone. A MaxSize splits the
// stream into volumes: consecutive byte pieces named as backup_volumes.h says.
// Concatenated, the volumes are a file that gunzip reads.
//
// The previous archive is never lost: Backup writes temporary files beside the
// archive and renames them into place only once the whole stream, trailer
// included, is on disk. Inspect reads an archive through without writing, so
// that its file can be judged before anything is given up for it. Restore
// reads every volume and checks the CRC and size before anything is replaced;
// it extracts, never more than a given size, into a temporary file beside the
// database file and renames it over that file. Extract stops before the
// rename and hands the temporary file to the caller. A failed, refused or aborted
// operation changes nothing and returns false with the reason in LastError():
// in the operator's language (Big5), with paths as given, since the server
// writes it into its log after "備份失敗." or "修復失敗.".

#include <atomic>
#include <functional>
#include <string>

namespace varnel {

// Largest volume size an unattended backup asks for: one volume in practice.
inline constexpr long long kLargestVolumeSize = 2147483647;

// The volume size for an archive on a file system with freeBytes available:
// at most kLargestVolumeSize, keeping 1,024 bytes free. -1 when there is no room
// at all (below 1,025 bytes), which Backup reports as an error.
long long maxSizeForFreeSpace(long long freeBytes);

// The same for the file system that holds `path` (a file that may not exist
// yet). When the free space cannot be read, kLargestVolumeSize: a disk that is
// really full then fails at the write, as an error.
long long maxSizeForArchiveAt(const std::string& path);

// Bytes an unprivileged writer may still put on the file system that holds
// `path` (a file that may not exist yet); -1 when that cannot be read.
long long freeSpaceAt(const std::string& path);

// What an archive holds, as Inspect found it.
struct TBackupContents {
  std::string storedName;  // the file name the archive records; "" when it records none
  long long size = 0;      // bytes of the archived file (only counted up to the limit)
  bool pastLimit = false;  // the file is longer than the limit Inspect was given
  std::string head;        // the file's first bytes, as many as asked for
};

// One archive operation at a time; the object can be reused.
// The handlers run on the calling thread, inside Backup or Restore.
// REQUIRES: one thread calls Backup/Restore/SetMaxSize; Abort may come from any.
class TBackupFile {
 public:
  // Called as the work advances, with the file being read and 0 to 100; the
  // last call of a successful operation gives 100.
  std::function<void(const std::string& fileName, int percent)> OnProgress;
  // Called when the archive being written has filled a volume and needs volume
  // diskId (2, 3, ...), named volumeName. Return true to go on; a handler may
  // call SetMaxSize first to size the new volume. When absent, needing another
  // volume is an error: an unattended backup never waits for a person.
  std::function<bool(int diskId, const std::string& volumeName)> OnNeedDisk;
  // Called once with the reason when an operation fails (the same text as
  // LastError()). May be absent.
  std::function<void(const std::string& message)> OnError;

  TBackupFile() = default;
  TBackupFile(const TBackupFile&) = delete;
  TBackupFile& operator=(const TBackupFile&) = delete;

  // Largest volume size in bytes; 0 means no limit. Read as each volume
  // starts; a negative size means no room and fails the backup.
  long long MaxSize() const { return maxSize_; }
  void SetMaxSize(long long bytes) { maxSize_ = bytes; }

  // Archives sourceFile into archiveName (its first volume). True only when the
  // whole archive is written, synced and in place.
  bool Backup(const std::string& sourceFile, const std::string& archiveName);
  // Reads the archive whose first volume is archiveName through and writes
  // nothing. True when it is one whole, undamaged file (CRC and size checked),
  // or when its data passed sizeLimit bytes: then reading stops there and
  // contents.pastLimit says so. The first headBytes bytes are kept.
  bool Inspect(const std::string& archiveName, long long sizeLimit, std::size_t headBytes,
               TBackupContents& contents);
  // Extracts the archive whose first volume is archiveName over databaseFile.
  // Only that one file is ever written, whatever name the archive records, and
  // never more than sizeLimit bytes of it: an archive that holds more fails at
  // the first byte beyond. True only when the archive was whole and the new
  // file replaced the old one.
  bool Restore(const std::string& archiveName, const std::string& databaseFile, long long sizeLimit);
  // Extracts the archive whose first volume is archiveName, as Restore does,
  // into a new file beside besideFile (same folder, same permissions), synced,
  // and names it in extractedFile; nothing else is touched. The caller owns
  // that file: it checks it and moves it into place or removes it. On failure
  // nothing is left behind, and LastSystemError() gives the system's code when
  // the new file could not be created or written (a full disk: ENOSPC, EFBIG).
  bool Extract(const std::string& archiveName, const std::string& besideFile, long long sizeLimit,
               std::string& extractedFile);
  // Makes the running Backup or Restore stop at its next buffer and fail,
  // leaving everything as it was. Safe from a handler or another thread.
  void Abort() { abortRequested_.store(true); }

  const std::string& LastError() const { return lastError_; }
  // The system's error code (errno) behind the last failure when the archive
  // could not be opened or read, or memory ran out; 0 when the archive itself
  // was at fault (damaged, cut short) or for any other failure. Lets a caller
  // word the cause in its own language.
  int LastSystemError() const { return lastSystemError_; }
  // The last failure was Extract's, in creating or writing the new file
  // rather than in reading the archive.
  bool LastFailureWasExtractedFile() const { return lastFailureWasExtractedFile_; }

 private:
  // Hands the data of the archive's one gzip stream to sink piece by piece,
  // checking it as Restore does. The sink returns false to stop (having set
  // the reason by fail() or not). The header's file name goes to storedName.
  using DataSink = std::function<bool(const char* data, std::size_t size)>;
  bool readArchive(const std::string& archiveName, std::string& storedName, const DataSink& sink);
  bool fail(const std::string& message, int systemError = 0);
  void progress(const std::string& fileName, long long done, long long total);

  long long maxSize_ = 0;                      // MaxSize: 0 unlimited, < 0 no room
  std::atomic<bool> abortRequested_{false};    // cleared when an operation starts
  int lastPercent_ = -1;                       // last percent given to OnProgress
  std::string lastError_;                      // reason of the last failure; "" after success
  int lastSystemError_ = 0;                    // see LastSystemError()
  bool lastFailureWasExtractedFile_ = false;   // see LastFailureWasExtractedFile()
};

}  // namespace varnel
