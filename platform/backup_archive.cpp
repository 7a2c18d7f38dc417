/*
 * Compresses one file into a gzip archive that may span several volumes, and reads such an archive
 * back to inspect it, extract it beside a file, or restore it over a file. Backup reads the source
 * in large buffers, deflates them under a gzip header naming the file, and passes the output to
 * ArchiveVolumeWriter, which is committed only at the end. readArchive is the shared reading path:
 * it pulls bytes from ArchiveVolumeReader, moving to the next volume when one runs dry, inflates
 * them, and hands each chunk to a sink. Inspect's sink counts the bytes, and Extract's sink writes
 * them to a temporary file. Each public entry first resets the error and progress state, and
 * failures go through fail.
 */
#include "platform/backup_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/backup_volumes.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"

namespace varnel {

namespace {

// Large reads keep the time under the database lock short; progress is
// reported once per buffer.
constexpr std::size_t kReadBufferSize = 1 << 20;
constexpr std::size_t kDeflateBufferSize = 1 << 18;
constexpr std::size_t kInflateBufferSize = 1 << 20;
// Adding 16 to the 15-bit window makes zlib write and expect a gzip header and trailer instead of
// a zlib one.
constexpr int kGzipWindowBits = 15 + 16;  // a gzip wrapper around deflate
// The gzip header's operating-system field value for Unix.
constexpr int kGzipOsUnix = 3;

// Returns everything after the last slash, or the whole path when it has no slash.
std::string baseNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<what> <path>: <the system's reason>", in the operator's language (what is
// a UTF-8 literal, path as given).
std::string systemError(const char* what, const std::string& path, int code) {
  return big5(what) + path + ": " + errorReasonText(code);
}

// detail is appended after the damage message, and it is empty by default.
std::string damaged(const std::string& archiveName, const char* detail = "") {
  return big5("備份檔 ") + archiveName + big5(" 已損壞") + big5(detail);
}


// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;  // owned; -1 when closed
};

// The temporary file a restore extracts into; removed unless kept.
class RestoreTempFile {
 public:
  RestoreTempFile() = default;
  // The descriptor is closed first, then the file is unlinked while path_ still names it; release
  // empties path_ so a finished file is kept.
  ~RestoreTempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  RestoreTempFile(const RestoreTempFile&) = delete;
  RestoreTempFile& operator=(const RestoreTempFile&) = delete;

  // Creates a uniquely named file next to besideFile, in the same folder. Returns 0, or the errno
  // from mkostemp.
  int create(const std::string& besideFile) {
    std::string path = besideFile + ".restore-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    fd_ = fd;
    path_ = path;
    return 0;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Syncs and closes; 0 or errno.
  int finish() {
    // close runs even when fsync fails, so the descriptor is not left open. The fsync error takes
    // precedence over the close error.
    int code = ::fsync(fd_) == 0 ? 0 : errno;
    int closeCode = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return code != 0 ? code : closeCode;
  }
  // The file now has its final name and is no longer ours to remove.
  void release() { path_.clear(); }

 private:
  int fd_ = -1;       // open while being written
  std::string path_;  // removed on destruction unless released
};

// Ends the zlib stream whatever path leaves the function.
struct DeflateStream {
  z_stream zs{};
  bool ready = false;
  // ready is set only after the matching init succeeds, so a stream whose init failed is never
  // ended.
  ~DeflateStream() {
    if (ready) deflateEnd(&zs);
  }
};

struct InflateStream {
  z_stream zs{};
  bool ready = false;
  ~InflateStream() {
    if (ready) inflateEnd(&zs);
  }
};

}  // namespace

// Free space above the largest volume size is capped at that size. Otherwise 1024 bytes are left
// free, so 5000 free bytes give 3976, and 1024 or fewer give -1.
long long maxSizeForFreeSpace(long long freeBytes) {
  if (freeBytes > kLargestVolumeSize) return kLargestVolumeSize;
  long long size = freeBytes - 1024;
  return size > 0 ? size : -1;
}

long long freeSpaceAt(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // The folder is the part before the last slash: "." for a bare name, and "/" for a file at the
  // root.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  // This is the space available to an unprivileged process: available blocks times the fragment
  // size.
  const unsigned long long freeBytes =
      static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
  constexpr unsigned long long kMost = 1ULL << 62;  // far beyond any disk, and no overflow
  return static_cast<long long>(std::min(freeBytes, kMost));
}

long long maxSizeForArchiveAt(const std::string& path) {
  const long long freeBytes = freeSpaceAt(path);
  // When the free space cannot be read, the largest volume size is used.
  return freeBytes < 0 ? kLargestVolumeSize : maxSizeForFreeSpace(freeBytes);
}

// Returns false so that callers can write return fail(...). OnError, when set, sees each message
// that passes through here.
bool TBackupFile::fail(const std::string& message, int systemError) {
  lastError_ = message;
  lastSystemError_ = systemError;
  lastFailureWasExtractedFile_ = false;
  if (OnError) OnError(lastError_);
  return false;
}

void TBackupFile::progress(const std::string& fileName, long long done, long long total) {
  // 100 is kept for the end, which comes only after the result is in place.
  int percent = total > 0 ? static_cast<int>(std::min<long long>(99, done * 100 / total)) : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (OnProgress) OnProgress(fileName, percent);
}

bool TBackupFile::Backup(const std::string& sourceFile, const std::string& archiveName) {
  abortRequested_.store(false);
  lastError_.clear();
  lastSystemError_ = 0;
  lastFailureWasExtractedFile_ = false;
  // -1 makes sure the first progress call, at 0 percent, reaches OnProgress.
  lastPercent_ = -1;

  FileDescriptor source(::open(sourceFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return fail(systemError("無法開啟 ", sourceFile, errno));
  struct stat sourceStat;
  if (::fstat(source.get(), &sourceStat) != 0) return fail(systemError("無法讀取 ", sourceFile, errno));
  if (!S_ISREG(sourceStat.st_mode)) return fail(sourceFile + big5(" 不是一般檔案"));
  // The source's own path is refused as the archive: the same device and inode mean that writing
  // the archive would overwrite what is being read.
  struct stat archiveStat;
  if (::stat(archiveName.c_str(), &archiveStat) == 0 && archiveStat.st_dev == sourceStat.st_dev &&
      archiveStat.st_ino == sourceStat.st_ino) {
    return fail(big5("備份檔 ") + archiveName + big5(" 會取代它所備份的檔案本身"));
  }

  ArchiveVolumeWriter::NextVolume nextVolume;
  if (OnNeedDisk) {
    nextVolume = [this](int diskId, const std::string& volumeName) { return OnNeedDisk(diskId, volumeName); };
  }
  // maxSize_ is read through a lambda, so each new volume gets its value at that moment.
  ArchiveVolumeWriter writer(archiveName, [this] { return maxSize_; }, std::move(nextVolume));
  if (!writer.open()) return fail(writer.error());

  DeflateStream deflater;
  if (deflateInit2(&deflater.zs, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(big5("無法開始壓縮: ") + errorReasonText(ENOMEM));
  }
  deflater.ready = true;
  // The header records what the archive holds, as gzip itself would.
  std::string storedName = baseNameOf(sourceFile);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(storedName.data());
  // When the modification time is not positive or does not fit the header's 32 bits, 0 is stored,
  // which gzip treats as no time stamp.
  header.time = sourceStat.st_mtime > 0 && sourceStat.st_mtime <= 0xFFFFFFFFLL
                    ? static_cast<uLong>(sourceStat.st_mtime)
                    : 0;
  header.os = kGzipOsUnix;
  deflateSetHeader(&deflater.zs, &header);

  std::vector<char> input(kReadBufferSize);
  std::vector<char> output(kDeflateBufferSize);
  const long long total = sourceStat.st_size;
  long long done = 0;
  progress(sourceFile, 0, total);
  for (;;) {
    ssize_t got = ::read(source.get(), input.data(), input.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("無法讀取 ", sourceFile, errno));
    }
    // A read of zero bytes means end of file. Only then is Z_FINISH passed, so that the final
    // deflate calls write the trailer.
    const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    deflater.zs.next_in = reinterpret_cast<Bytef*>(input.data());
    deflater.zs.avail_in = static_cast<uInt>(got);
    int result;
    do {
      deflater.zs.next_out = reinterpret_cast<Bytef*>(output.data());
      deflater.zs.avail_out = static_cast<uInt>(output.size());
      result = deflate(&deflater.zs, flush);
      if (result == Z_STREAM_ERROR) return fail(big5("壓縮失敗"));
      std::size_t produced = output.size() - deflater.zs.avail_out;
      if (produced > 0 && !writer.write(output.data(), produced)) return fail(writer.error());
    } while (deflater.zs.avail_out == 0);
    if (flush == Z_FINISH) {
      if (result != Z_STREAM_END) return fail(big5("壓縮沒有完成"));
      break;
    }
    done += got;
    if (abortRequested_.load()) return fail(big5("備份到 ") + archiveName + big5(" 已中止"));
    progress(sourceFile, done, total);
  }
  // Abort is checked again after the final flush, so an abort requested during the flush still
  // leaves the archive uncommitted.
  if (abortRequested_.load()) return fail(big5("備份到 ") + archiveName + big5(" 已中止"));
  if (!writer.commit()) return fail(writer.error());
  lastPercent_ = 100;
  if (OnProgress) OnProgress(sourceFile, 100);
  return true;
}

bool TBackupFile::readArchive(const std::string& archiveName, std::string& storedName, const DataSink& sink) {
  ArchiveVolumeReader reader(archiveName);
  if (!reader.open()) return fail(reader.error(), reader.errorCode());

  InflateStream inflater;
  if (inflateInit2(&inflater.zs, kGzipWindowBits) != Z_OK) {
    return fail(big5("無法開始解壓縮: ") + errorReasonText(ENOMEM), ENOMEM);
  }
  inflater.ready = true;
  // The name is kept only as long as a file name may be; a longer one is cut
  // and so never equals a name it is compared with.
  char name[256] = {};
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name);
  // name_max leaves the last byte of the zeroed array as the terminator.
  header.name_max = sizeof name - 1;
  inflateGetHeader(&inflater.zs, &header);

  std::vector<char> input(kReadBufferSize);
  std::vector<char> output(kInflateBufferSize);
  const long long total = reader.totalSize();
  long long consumed = 0;
  progress(archiveName, 0, total);
  bool ended = false;
  while (!ended) {
    // Input is refilled only after inflate has used all of it. A read of 0 bytes moves to the next
    // volume, and if there is none, the archive is reported incomplete.
    if (inflater.zs.avail_in == 0) {
      long long got = reader.read(input.data(), input.size());
      if (got < 0) return fail(reader.error(), reader.errorCode());
      if (got == 0) {
        if (!reader.openNextVolume()) {
          return fail(big5("備份檔 ") + archiveName + big5(" 不完整 (") + reader.error() + ")");
        }
        continue;
      }
      consumed += got;
      inflater.zs.next_in = reinterpret_cast<Bytef*>(input.data());
      inflater.zs.avail_in = static_cast<uInt>(got);
    }
    int result;
    do {
      inflater.zs.next_out = reinterpret_cast<Bytef*>(output.data());
      inflater.zs.avail_out = static_cast<uInt>(output.size());
      result = inflate(&inflater.zs, Z_NO_FLUSH);
      if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR) {
        // This is also where a wrong CRC-32 or size in the trailer shows.
        return fail(damaged(archiveName));
      }
      if (result == Z_MEM_ERROR) return fail(big5("解壓縮時") + errorReasonText(ENOMEM), ENOMEM);
      std::size_t produced = output.size() - inflater.zs.avail_out;
      // When the sink refuses, nothing is recorded here. Extract's sink has already called fail,
      // and Inspect's sink is stopping at its limit.
      if (produced > 0 && !sink(output.data(), produced)) return false;
    } while (inflater.zs.avail_out == 0 && result != Z_STREAM_END);
    ended = result == Z_STREAM_END;
    if (abortRequested_.load()) return fail(big5("從 ") + archiveName + big5(" 修復已中止"));
    // Progress counts the compressed bytes actually used: the bytes read minus those still waiting
    // in avail_in.
    progress(archiveName, consumed - inflater.zs.avail_in, total);
  }
  // One stream is the whole archive: anything after it is not ours.
  char extra;
  if (inflater.zs.avail_in > 0 || reader.read(&extra, 1) != 0) {
    return fail(damaged(archiveName, " (結尾之後還有資料)"));
  }
  // header.done is 1 only when a complete gzip header was read. zlib leaves name null when the
  // header carries no name, so storedName is then empty.
  storedName = header.done == 1 && header.name != Z_NULL ? name : "";
  return true;
}

bool TBackupFile::Inspect(const std::string& archiveName, long long sizeLimit, std::size_t headBytes,
                          TBackupContents& contents) {
  abortRequested_.store(false);
  lastError_.clear();
  lastSystemError_ = 0;
  lastFailureWasExtractedFile_ = false;
  lastPercent_ = -1;
  contents = TBackupContents{};
  bool stoppedAtLimit = false;
  // Keeps the first headBytes bytes and a running total. It refuses the first chunk that takes the
  // total past sizeLimit, which makes readArchive stop.
  auto count = [&](const char* data, std::size_t size) {
    if (contents.head.size() < headBytes) {
      contents.head.append(data, std::min(size, headBytes - contents.head.size()));
    }
    contents.size += static_cast<long long>(size);
    if (contents.size > sizeLimit) {
      stoppedAtLimit = true;
      return false;
    }
    return true;
  };
  std::string storedName;
  if (!readArchive(archiveName, storedName, count)) {
    // Stopping at the limit counts as success: contents are marked pastLimit and lastError_ says
    // why, but OnError is not called.
    if (!stoppedAtLimit) return false;
    // Not read to its end, so not known to be whole; too large either way.
    contents.pastLimit = true;
    lastError_ = big5("備份檔 ") + archiveName + big5(" 裡的檔案超過 ") + std::to_string(sizeLimit) + big5(" 位元組");
    return true;
  }
  contents.storedName = storedName;
  lastPercent_ = 100;
  if (OnProgress) OnProgress(archiveName, 100);
  return true;
}

bool TBackupFile::Extract(const std::string& archiveName, const std::string& besideFile, long long sizeLimit,
                          std::string& extractedFile) {
  abortRequested_.store(false);
  lastError_.clear();
  lastSystemError_ = 0;
  lastFailureWasExtractedFile_ = false;
  lastPercent_ = -1;
  extractedFile.clear();

  // A new file gets mode 0600. When besideFile exists, its permission bits are copied, so the
  // extracted file can replace it with the same mode.
  mode_t mode = 0600;
  struct stat targetStat;
  if (::stat(besideFile.c_str(), &targetStat) == 0) {
    if (!S_ISREG(targetStat.st_mode)) return fail(besideFile + big5(" 不是一般檔案"));
    mode = targetStat.st_mode & 07777;
  }
  // A failure of the new file's own, told apart from the archive's.
  auto failWriting = [this](const std::string& message, int code) {
    fail(message, code);
    lastFailureWasExtractedFile_ = true;
    return false;
  };
  RestoreTempFile extracted;
  if (int code = extracted.create(besideFile); code != 0) {
    return failWriting(big5("無法在 ") + besideFile + big5(" 旁建立暫存檔: ") + errorReasonText(code), code);
  }
  if (::fchmod(extracted.fd(), mode) != 0) {
    const int code = errno;
    return failWriting(systemError("無法設定檔案權限 ", extracted.path(), code), code);
  }

  long long written = 0;
  auto write = [&](const char* data, std::size_t size) {
    // Checked before the bytes are written: nothing beyond the limit lands.
    if (written + static_cast<long long>(size) > sizeLimit) {
      return fail(big5("備份檔 ") + archiveName + big5(" 裡的檔案超過預期的 ") + std::to_string(sizeLimit) +
                  big5(" 位元組"));
    }
    if (!writeWholeBuffer(extracted.fd(), data, size)) {
      const int code = errno;
      return failWriting(systemError("無法寫入 ", extracted.path(), code), code);
    }
    written += static_cast<long long>(size);
    return true;
  };
  std::string storedName;
  // When readArchive fails, extracted's destructor closes and removes the partial file.
  if (!readArchive(archiveName, storedName, write)) return false;

  if (int code = extracted.finish(); code != 0) {
    return failWriting(systemError("無法寫入 ", extracted.path(), code), code);
  }
  // After an abort the finished file is still discarded: release has not run, so the destructor
  // removes it.
  if (abortRequested_.load()) return fail(big5("從 ") + archiveName + big5(" 修復已中止"));
  extractedFile = extracted.path();
  extracted.release();
  lastPercent_ = 100;
  if (OnProgress) OnProgress(archiveName, 100);
  return true;
}

bool TBackupFile::Restore(const std::string& archiveName, const std::string& databaseFile, long long sizeLimit) {
  std::string extracted;
  if (!Extract(archiveName, databaseFile, sizeLimit, extracted)) return false;
  // rename replaces databaseFile in one step. If it fails, the extracted file is removed here,
  // because Extract has already released it.
  if (::rename(extracted.c_str(), databaseFile.c_str()) != 0) {
    const int code = errno;
    ::unlink(extracted.c_str());
    return fail(systemError("無法以修復的檔案取代 ", databaseFile, code));
  }
  // The folder is synced so that the new directory entry reaches the disk. The message tells that
  // the file was already replaced when this step failed.
  if (int code = syncFolderOf(databaseFile); code != 0) {
    return fail(big5("修復的檔案已取代 ") + databaseFile + big5(", 但無法把它的資料夾寫入磁碟: ") +
                errorReasonText(code));
  }
  return true;
}

}  // namespace varnel
