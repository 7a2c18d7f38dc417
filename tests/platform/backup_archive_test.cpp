/*
 * Tests the backup archive: TBackupFile writes a source file as one gzip stream split into
 * numbered volumes, and Inspect and Restore read that stream back. Helpers read and write whole
 * files, build mixed content, find volumes by probing archiveVolumeName from 1 upward, and
 * decompress with zlib alone, so the archive is checked as a standard gzip member. The tests use
 * relative paths and compare listings of the current directory before and after each operation.
 * Failure cases snapshot the bytes and mtime of the previous archive or target and expect both
 * unchanged, with no extra file and no descriptor left open.
 */
#include "platform/backup_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/backup_volumes.h"
#include "platform/big5_text.h"
#include "platform/system_error_text.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Reads the whole file as raw bytes; a missing file gives an empty string, because the failed
// stream yields an empty iterator range.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // An ASSERT inside a void helper returns only from this helper, so the calling test goes on
  // after a failed write.
  ASSERT_TRUE(out.good()) << path;
}

// Database-like content: pieces of noise, of repeated text and of zeros, so
// both the stored and the compressed paths of deflate are exercised.
Bytes makeContent(std::size_t size, unsigned seed) {
  // A fixed seed makes every call with the same arguments produce the same bytes on every run.
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size);
  // Blocks of at most 4096 bytes rotate through noise, repeated text and zeros, and the last block
  // is cut so the result is exactly size bytes; size 10000 gives 4096 noise, 4096 text, then 1808
  // zeros.
  for (int block = 0; bytes.size() < size; ++block) {
    std::size_t n = std::min<std::size_t>(4096, size - bytes.size());
    switch (block % 3) {
      case 0:
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(random()));
        break;
      case 1: {
        // The block number in the line makes each text block differ from the others.
        const std::string line = "stock line " + std::to_string(block) + " VarnelNet\n";
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(line[i % line.size()]);
        break;
      }
      default:
        bytes.append(n, '\0');
    }
  }
  return bytes;
}

std::vector<std::string> volumesOf(const std::string& archiveName) {
  std::vector<std::string> volumes;
  // Stops at the first volume name that does not exist, so volumes after a gap are not listed.
  for (int k = 1; fs::exists(archiveVolumeName(archiveName, k)); ++k) {
    volumes.push_back(archiveVolumeName(archiveName, k));
  }
  return volumes;
}

// Joining the volumes in order gives back the single gzip stream that was split across them.
Bytes concatenatedVolumes(const std::string& archiveName) {
  Bytes all;
  for (const std::string& volume : volumesOf(archiveName)) all += readFile(volume);
  return all;
}

// Decompresses with zlib alone, as any gunzip would; fails the test on a
// stream that is not exactly one complete gzip member.
Bytes gunzip(const Bytes& gz, std::string* storedName = nullptr) {
  z_stream zs{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper instead of a raw zlib stream.
  EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  gz_header header{};
  char name[256] = {};
  header.name = reinterpret_cast<Bytef*>(name);
  // One byte short of the buffer, so the stored name always keeps a terminating zero.
  header.name_max = sizeof name - 1;
  inflateGetHeader(&zs, &header);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  Bytes out;
  char buffer[65536];
  int result;
  // Drains output in 64 KiB chunks while inflate returns Z_OK; only Z_STREAM_END means a complete
  // member whose CRC and length zlib has checked, and any other code, such as Z_BUF_ERROR on cut
  // input, fails the expectation below.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    result = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END);
  // inflate stops at the end of the first member, so any input left over is trailing data.
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&zs);
  // The name stays empty if the header carried none.
  if (storedName) *storedName = name;
  return out;
}

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

int openDescriptorCount() {
  int count = 0;
  // The directory iterator holds its own descriptor while counting, but it does so on every call,
  // so two counts still compare equally.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Descriptors open now that a started program would inherit.
std::set<int> inheritableDescriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = ::fcntl(fd, F_GETFD);
    // Standard input, output and error are ignored, as are entries whose F_GETFD fails.
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) fds.insert(fd);
  }
  return fds;
}

// The mtime is kept beside the bytes, so a rewrite with identical content still shows.
struct FileState {
  Bytes bytes;
  timespec mtime;
};

FileState stateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {readFile(path), st.st_mtim};
}

void expectUnchanged(const FileState& before, const std::string& path) {
  FileState after = stateOf(path);
  EXPECT_TRUE(after.bytes == before.bytes) << path << " changed";
  EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
  EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
}

// An mtime well in the past, so that any rewrite would show.
void ageFile(const std::string& path) {
  // The first entry is the access time and the second the modification time; any later write moves
  // the mtime to the present, away from this fixed value.
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Makes writes beyond `bytes` fail with EFBIG while it lives, as a full disk
// would for the files this process writes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ would otherwise end the process when a write crosses the limit; ignored, the write
    // fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered, and the saved pair lets the destructor put both values back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

constexpr char kDatabase[] = "VarnelNet.tvo";
constexpr char kArchive[] = "VarnelNet0.tbf";
constexpr long long kAnySize = 1LL << 31;  // a restore bound that no test file reaches

// ---------------------------------------------------------------------------

TEST(BackupArchiveNames, VolumesFollowTheFirstDotOfTheFileName) {
  // Volume 1 keeps the archive name; later volumes replace everything from the first dot of the
  // file name (dots in folder names are ignored) with a three-digit number, so "two.dots.tbf"
  // volume 4 is "two.004"; a name without a dot gets one appended, and 1000 takes four digits.
  struct Case {
    std::string archive;
    int volume;
    std::string expected;
  } cases[] = {
      {"VarnelNet0.tbf", 1, "VarnelNet0.tbf"},
      {"VarnelNet0.tbf", 2, "VarnelNet0.002"},
      {"bk/VarnelNet3T.tbf", 12, "bk/VarnelNet3T.012"},
      {"/home/john.doe/bk/VarnelNet0.tbf", 2, "/home/john.doe/bk/VarnelNet0.002"},
      {"/a.b/c.d/archive", 3, "/a.b/c.d/archive.003"},
      {"two.dots.tbf", 4, "two.004"},
      {"many", 1000, "many.1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archiveVolumeName(c.archive, c.volume), c.expected) << c.archive << " #" << c.volume;
  }
  // The base name runs up to and including that first dot of the file name.
  EXPECT_EQ(archiveVolumeBaseName("/home/john.doe/bk/VarnelNet0.tbf"), "/home/john.doe/bk/VarnelNet0.");
}

TEST(BackupArchiveNames, VolumeSizeFromFreeSpace) {
  // Above kLargestVolumeSize the size is capped at it; otherwise 1024 bytes are held back, so
  // exactly kLargestVolumeSize free gives kLargestVolumeSize - 1024, 1025 gives 1, and 1024 or
  // less, zero or negative gives -1 for no room.
  struct Case {
    long long freeBytes;
    long long expected;
  } cases[] = {
      {10LL << 40, kLargestVolumeSize}, {kLargestVolumeSize + 1, kLargestVolumeSize},
      {kLargestVolumeSize, kLargestVolumeSize - 1024}, {1025, 1}, {1024, -1}, {0, -1}, {-5, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(maxSizeForFreeSpace(c.freeBytes), c.expected) << c.freeBytes;
  varnel::test::TempDir dir;
  // For a real folder only a positive result is checked, since its free space varies.
  EXPECT_GT(maxSizeForArchiveAt(dir.file(kArchive)), 0);
}

// ---------------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  std::size_t size;
  // Zero leaves a volume unlimited, as the NeedDisk test below shows.
  long long maxSize;
};

// Lets gtest print a parameter by its name instead of a dump of its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class BackupArchiveRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BackupArchiveRoundTrip, RestoresTheSameBytesFromAValidGzipStream) {
  varnel::test::TempDir dir;
  const RoundTripCase& c = GetParam();
  const Bytes content = makeContent(c.size, 7);
  writeFile(kDatabase, content);
  fs::create_directory("restored");
  const std::string target = "restored/VarnelNet.tvo";
  writeFile(target, "the database before the restore");
  const int descriptorsBefore = openDescriptorCount();
  // Taken before the backup so the progress handler can compare against it while the archive's
  // files are open.
  const std::set<int> inheritableBefore = inheritableDescriptors();

  TBackupFile archive;
  archive.SetMaxSize(c.maxSize);
  std::vector<int> percents;
  // Each progress call checks that no new descriptor lacking close-on-exec is open at that moment.
  archive.OnProgress = [&](const std::string&, int percent) {
    percents.push_back(percent);
    EXPECT_EQ(inheritableDescriptors(), inheritableBefore) << "a descriptor without close-on-exec";
  };
  std::vector<int> disks;
  // Disk ids start at 2, for the second volume, and returning true lets the backup go on.
  archive.OnNeedDisk = [&](int diskId, const std::string& volumeName) {
    disks.push_back(diskId);
    EXPECT_EQ(volumeName, archiveVolumeName(kArchive, diskId));
    return true;
  };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  EXPECT_EQ(archive.LastError(), "");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

  const std::vector<std::string> volumes = volumesOf(kArchive);
  ASSERT_FALSE(volumes.empty());
  // Every volume but the last must be exactly maxSize, so a volume is filled completely before the
  // next is asked for.
  for (std::size_t k = 0; k + 1 < volumes.size(); ++k) {
    EXPECT_EQ(static_cast<long long>(fs::file_size(volumes[k])), c.maxSize) << volumes[k];
  }
  EXPECT_GT(fs::file_size(volumes.back()), 0u);
  // One OnNeedDisk call for each volume after the first.
  ASSERT_EQ(disks.size() + 1, volumes.size());
  for (std::size_t k = 0; k < disks.size(); ++k) EXPECT_EQ(disks[k], static_cast<int>(k) + 2);

  std::string storedName;
  // The joined volumes must form a single gzip member whose header stores the source name as it
  // was given.
  EXPECT_TRUE(gunzip(concatenatedVolumes(kArchive), &storedName) == content);
  EXPECT_EQ(storedName, kDatabase);

  // Inspect reads the same stream through and writes nothing.
  TBackupContents contents;
  // 72 is how many leading bytes of the content Inspect is asked to return in head.
  ASSERT_TRUE(archive.Inspect(kArchive, kAnySize, 72, contents)) << archive.LastError();
  EXPECT_EQ(contents.storedName, kDatabase);
  EXPECT_EQ(contents.size, static_cast<long long>(content.size()));
  EXPECT_FALSE(contents.pastLimit);
  EXPECT_TRUE(contents.head == content.substr(0, 72));
  EXPECT_EQ(filesIn("restored"), std::set<std::string>{"VarnelNet.tvo"});

  percents.clear();
  // The bound equals the content size exactly, so a bound equal to the size is accepted.
  ASSERT_TRUE(archive.Restore(kArchive, target, static_cast<long long>(content.size()))) << archive.LastError();
  EXPECT_TRUE(readFile(target) == content);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

  // Nothing left over: no temporary file beside the archive or the target,
  // no descriptor still open.
  std::set<std::string> expected{kDatabase, "restored"};
  for (const std::string& volume : volumes) expected.insert(volume);
  EXPECT_EQ(filesIn("."), expected);
  EXPECT_EQ(filesIn("restored"), std::set<std::string>{"VarnelNet.tvo"});
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// EmptyInTinyVolumes spreads just the gzip header and trailer over several 7-byte volumes, and
// VolumeLimitAboveArchive produces one volume with no OnNeedDisk call.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BackupArchiveRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", 0, 0}, RoundTripCase{"EmptyInTinyVolumes", 0, 7},
                      RoundTripCase{"Small", 1000, 0}, RoundTripCase{"SmallInVolumes", 20000, 4096},
                      RoundTripCase{"FewMegabytes", 3 << 20, 0},
                      RoundTripCase{"FewMegabytesInVolumes", 3 << 20, 300000},
                      RoundTripCase{"VolumeLimitAboveArchive", 5000, kLargestVolumeSize}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(BackupArchive, RestoreCreatesAMissingTargetWithOwnerOnlyMode) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(10000, 3));
  TBackupFile archive;
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  // The archive's nine permission bits must be owner read and write only.
  EXPECT_EQ(fs::status(kArchive).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(archive.Restore(kArchive, "new.tvo", kAnySize)) << archive.LastError();
  EXPECT_TRUE(readFile("new.tvo") == readFile(kDatabase));
}

TEST(BackupArchive, NeedDiskHandlerMaySizeTheNextVolume) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(200000, 5));
  TBackupFile archive;
  archive.SetMaxSize(4096);
  archive.OnNeedDisk = [&](int, const std::string&) {
    // The new size takes effect for the volume being asked for, so after the 4096-byte first
    // volume everything else lands in one unlimited second volume.
    archive.SetMaxSize(0);
    return true;
  };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  EXPECT_EQ(volumesOf(kArchive).size(), 2u);
  EXPECT_EQ(fs::file_size(kArchive), 4096u);
}

TEST(BackupArchive, ShorterArchiveRemovesLeftoverVolumes) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(100000, 9));
  TBackupFile archive;
  archive.SetMaxSize(8192);
  archive.OnNeedDisk = [](int, const std::string&) { return true; };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  // The first backup leaves at least four volumes, which the shorter one below must remove.
  ASSERT_GE(volumesOf(kArchive).size(), 4u);

  writeFile(kDatabase, "a much smaller database");
  archive.SetMaxSize(0);
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  // Only the single volume of the new archive remains; volumes 2 and later from the first backup
  // are gone.
  EXPECT_EQ(filesIn("."), (std::set<std::string>{kDatabase, kArchive}));
  ASSERT_TRUE(archive.Restore(kArchive, "check.tvo", kAnySize)) << archive.LastError();
  EXPECT_EQ(readFile("check.tvo"), "a much smaller database");
}

TEST(BackupArchive, RefusesToArchiveOverItsOwnSource) {
  varnel::test::TempDir dir;
  const Bytes content = makeContent(5000, 1);
  writeFile(kDatabase, content);
  TBackupFile archive;
  EXPECT_FALSE(archive.Backup(kDatabase, kDatabase));
  // A different spelling of the same path is refused too.
  EXPECT_FALSE(archive.Backup(kDatabase, "./" + std::string(kDatabase)));
  EXPECT_NE(archive.LastError(), "");
  EXPECT_TRUE(readFile(kDatabase) == content);
  // The refused backups create no volume and no other file.
  EXPECT_EQ(filesIn("."), std::set<std::string>{kDatabase});
}

// ---------------------------------------------------------------------------
// A backup that fails keeps the archive of the previous backup whole.

struct FailedBackupCase {
  const char* name;
  std::function<void(TBackupFile&)> arrange;  // makes the next backup fail
  // Defaults to the database that the setup writes.
  const char* source = kDatabase;
  std::size_t fileSizeLimit = 0;               // 0: no limit on written files
};

void PrintTo(const FailedBackupCase& c, std::ostream* os) { *os << c.name; }

class BackupArchiveFailure : public ::testing::TestWithParam<FailedBackupCase> {};

TEST_P(BackupArchiveFailure, LeavesThePreviousArchiveAndNoTemporaryFile) {
  varnel::test::TempDir dir;
  const FailedBackupCase& c = GetParam();
  // 60000 bytes in 8192-byte volumes give the previous archive at least three volumes.
  const Bytes oldContent = makeContent(60000, 11);
  writeFile(kDatabase, oldContent);
  TBackupFile archive;
  archive.SetMaxSize(8192);
  archive.OnNeedDisk = [](int, const std::string&) { return true; };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  const std::vector<std::string> oldVolumes = volumesOf(kArchive);
  ASSERT_GE(oldVolumes.size(), 3u);
  std::vector<FileState> before;
  for (const std::string& volume : oldVolumes) {
    // Aged before the snapshot, so any rewrite changes the mtime that expectUnchanged compares.
    ageFile(volume);
    before.push_back(stateOf(volume));
  }

  // The new content is larger than the old, so the failed backup would need more volumes than the
  // previous archive holds.
  writeFile(kDatabase, makeContent(400000, 12));
  const std::set<std::string> filesBefore = filesIn(".");
  c.arrange(archive);
  std::string reported;
  // Set after arrange, and the message it receives must equal LastError.
  archive.OnError = [&](const std::string& message) { reported = message; };
  bool ok;
  if (c.fileSizeLimit) {
    // The limit lives only across this Backup call, so the restore below writes freely.
    FileSizeLimit limit(c.fileSizeLimit);
    ok = archive.Backup(c.source, kArchive);
  } else {
    ok = archive.Backup(c.source, kArchive);
  }
  EXPECT_FALSE(ok);
  EXPECT_NE(archive.LastError(), "");
  EXPECT_EQ(reported, archive.LastError());

  EXPECT_EQ(filesIn("."), filesBefore);
  for (std::size_t k = 0; k < oldVolumes.size(); ++k) expectUnchanged(before[k], oldVolumes[k]);
  // Cleared so that a handler left by arrange, such as the one that aborts, cannot disturb the
  // restore.
  archive.OnError = nullptr;
  archive.OnProgress = nullptr;
  ASSERT_TRUE(archive.Restore(kArchive, "old.tvo", static_cast<long long>(oldContent.size()))) << archive.LastError();
  EXPECT_TRUE(readFile("old.tvo") == oldContent);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BackupArchiveFailure,
    ::testing::Values(
        FailedBackupCase{"NextVolumeWithNoOneToAsk",
                         [](TBackupFile& a) { a.OnNeedDisk = nullptr; }},
        FailedBackupCase{"NextVolumeRefused",
                         [](TBackupFile& a) { a.OnNeedDisk = [](int diskId, const std::string&) { return diskId < 4; }; }},
        FailedBackupCase{"NoRoomForTheNextVolume",
                         [](TBackupFile& a) {
                           // Returning -1, the value maxSizeForFreeSpace gives for no room, from
                           // inside the handler leaves the requested volume no space;
                           // NextVolumeRefused agrees only to disks 2 and 3, and DiskFull lets
                           // volumes grow until the 100000-byte file limit fails a write.
                           a.OnNeedDisk = [&a](int, const std::string&) {
                             a.SetMaxSize(-1);
                             return true;
                           };
                         }},
        FailedBackupCase{"NoRoomAtAll", [](TBackupFile& a) { a.SetMaxSize(-1); }},
        FailedBackupCase{"DiskFull", [](TBackupFile& a) { a.SetMaxSize(0); }, kDatabase, 100000},
        FailedBackupCase{"SourceMissing", [](TBackupFile&) {}, "missing.tvo"},
        FailedBackupCase{"AbortedFromProgress",
                         [](TBackupFile& a) {
                           // With no volume limit, the abort comes from the first progress report
                           // above zero.
                           a.SetMaxSize(0);
                           a.OnProgress = [&a](const std::string&, int percent) {
                             if (percent > 0) a.Abort();
                           };
                         }}),
    [](const ::testing::TestParamInfo<FailedBackupCase>& info) { return std::string(info.param.name); });

TEST(BackupArchive, BackupIntoAnUnwritablePlaceFails) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(5000, 2));
  writeFile("plainfile", "not a folder");
  TBackupFile archive;
  EXPECT_FALSE(archive.Backup(kDatabase, "plainfile/VarnelNet0.tbf"));
  // The message names the archive path that could not be written.
  EXPECT_NE(archive.LastError().find("plainfile/VarnelNet0.tbf"), std::string::npos) << archive.LastError();
  EXPECT_FALSE(archive.Backup(kDatabase, "no/such/folder/VarnelNet0.tbf"));
  // Neither failed backup created any file or folder.
  EXPECT_EQ(filesIn("."), (std::set<std::string>{kDatabase, "plainfile"}));
}

// An archive that cannot be opened is the system's fault, not the archive's:
// the caller is given the system's code to word it.
TEST(BackupArchive, AnArchiveThatCannotBeOpenedGivesTheSystemsCode) {
  varnel::test::TempDir dir;
  TBackupFile archive;
  TBackupContents contents;
  EXPECT_FALSE(archive.Inspect("missing.tbf", kAnySize, 72, contents));
  // A missing archive reports the system code ENOENT.
  EXPECT_EQ(archive.LastSystemError(), ENOENT);
  writeFile(kDatabase, "the database");
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  EXPECT_TRUE(archive.Inspect(kArchive, kAnySize, 72, contents));
  // A successful Inspect resets the system code to 0.
  EXPECT_EQ(archive.LastSystemError(), 0);
  // Cut short or damaged: the archive's own fault.
  Bytes bytes = readFile(kArchive);
  writeFile(kArchive, bytes.substr(0, bytes.size() / 2));
  EXPECT_FALSE(archive.Inspect(kArchive, kAnySize, 72, contents));
  // A cut archive fails Inspect with system code 0, since the fault lies in its content.
  EXPECT_EQ(archive.LastSystemError(), 0) << archive.LastError();
}

TEST(BackupArchive, BackupIntoAReadOnlyFolderKeepsThePreviousArchive) {
  // The superuser ignores folder write permission, so the failure this test needs would not
  // happen.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  varnel::test::TempDir dir;
  fs::create_directory("slot");
  const std::string slot = "slot/VarnelNet0.tbf";
  writeFile(kDatabase, "the old database");
  TBackupFile archive;
  ASSERT_TRUE(archive.Backup(kDatabase, slot)) << archive.LastError();
  ageFile(slot);
  const FileState before = stateOf(slot);
  writeFile(kDatabase, "the new database");
  // Read and search only: no new file can be created in the folder.
  fs::permissions("slot", fs::perms::owner_read | fs::perms::owner_exec);
  const bool ok = archive.Backup(kDatabase, slot);
  // Restored right after the call, before any expectation, so the checks below can read and list
  // the folder.
  fs::permissions("slot", fs::perms::owner_all);
  EXPECT_FALSE(ok);
  EXPECT_NE(archive.LastError(), "");
  expectUnchanged(before, slot);
  EXPECT_EQ(filesIn("slot"), std::set<std::string>{"VarnelNet0.tbf"});
}

// ---------------------------------------------------------------------------
// A restore from a damaged or incomplete archive leaves the database file as
// it was.

struct DamagedArchiveCase {
  const char* name;
  // Run after the backup and the target snapshot, on the current directory.
  std::function<void()> damage;  // applied to the three-or-more-volume archive
};

// A negative offset counts from the end; in a gzip member the last 8 bytes are the CRC32 and then
// the stored size, 4 bytes each, so -8 hits the CRC and -2 the size.
void flipByte(const std::string& path, long long offsetFromStart) {
  Bytes bytes = readFile(path);
  std::size_t at = offsetFromStart >= 0 ? static_cast<std::size_t>(offsetFromStart)
                                        : bytes.size() - static_cast<std::size_t>(-offsetFromStart);
  // XOR with a non-zero mask always changes the byte.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  writeFile(path, bytes);
}

// Recomputed on every call, so it follows the volumes currently on disk.
std::string lastVolume() { return volumesOf(kArchive).back(); }

void PrintTo(const DamagedArchiveCase& c, std::ostream* os) { *os << c.name; }

class BackupArchiveDamaged : public ::testing::TestWithParam<DamagedArchiveCase> {};

TEST_P(BackupArchiveDamaged, RestoreChangesNothing) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(120000, 21));
  TBackupFile archive;
  // 120000 bytes of mixed content in 20000-byte volumes give at least three volumes.
  archive.SetMaxSize(20000);
  archive.OnNeedDisk = [](int, const std::string&) { return true; };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  ASSERT_GE(volumesOf(kArchive).size(), 3u);

  const std::string target = "live.tvo";
  writeFile(target, makeContent(30000, 22));
  ageFile(target);
  const FileState before = stateOf(target);
  // The damage comes before the listing below, so removed or renamed volumes are part of the
  // baseline.
  GetParam().damage();
  const std::set<std::string> filesBefore = filesIn(".");

  bool reachedEnd = false;
  // A report of 100 would mean the operation believed it had read the whole stream.
  archive.OnProgress = [&](const std::string&, int percent) { reachedEnd = reachedEnd || percent == 100; };
  TBackupContents contents;
  EXPECT_FALSE(archive.Inspect(kArchive, kAnySize, 72, contents));
  EXPECT_NE(archive.LastError(), "");
  // Given the largest bound, the damage alone must make the restore fail.
  EXPECT_FALSE(archive.Restore(kArchive, target, kAnySize));
  EXPECT_NE(archive.LastError(), "");
  EXPECT_FALSE(reachedEnd);
  // The target keeps both its bytes and its aged mtime.
  expectUnchanged(before, target);
  EXPECT_EQ(filesIn("."), filesBefore);
}

// HeaderByte changes the second gzip magic byte, the data flips fall inside the first and second
// volumes, and BytesAfterTheEnd adds trailing data that gunzip above refuses as well.
INSTANTIATE_TEST_SUITE_P(
    Ways, BackupArchiveDamaged,
    ::testing::Values(
        DamagedArchiveCase{"HeaderByte", [] { flipByte(kArchive, 1); }},
        DamagedArchiveCase{"DataByteInAMiddleVolume", [] { flipByte(archiveVolumeName(kArchive, 2), 9000); }},
        DamagedArchiveCase{"DataByteInTheFirstVolume", [] { flipByte(kArchive, 15000); }},
        DamagedArchiveCase{"StoredCrc", [] { flipByte(lastVolume(), -8); }},
        DamagedArchiveCase{"StoredSize", [] { flipByte(lastVolume(), -2); }},
        DamagedArchiveCase{"LastVolumeShortByOneByte",
                           [] { fs::resize_file(lastVolume(), fs::file_size(lastVolume()) - 1); }},
        DamagedArchiveCase{"LastVolumeCutInHalf",
                           [] { fs::resize_file(lastVolume(), fs::file_size(lastVolume()) / 2); }},
        DamagedArchiveCase{"LastVolumeMissing", [] { fs::remove(lastVolume()); }},
        DamagedArchiveCase{"MiddleVolumeMissing", [] { fs::remove(archiveVolumeName(kArchive, 2)); }},
        DamagedArchiveCase{"FirstVolumeMissing", [] { fs::remove(kArchive); }},
        DamagedArchiveCase{"VolumesSwapped",
                           [] {
                             // Three renames through a temporary name exchange volumes 2 and 3.
                             fs::rename(archiveVolumeName(kArchive, 2), "swap");
                             fs::rename(archiveVolumeName(kArchive, 3), archiveVolumeName(kArchive, 2));
                             fs::rename("swap", archiveVolumeName(kArchive, 3));
                           }},
        DamagedArchiveCase{"BytesAfterTheEnd",
                           [] {
                             // Append mode adds one byte after the gzip trailer.
                             std::ofstream out(lastVolume(), std::ios::binary | std::ios::app);
                             out << "x";
                           }},
        DamagedArchiveCase{"NotAnArchive", [] {
                             writeFile(kArchive, "this is not a gzip stream at all");
                           }}),
    [](const ::testing::TestParamInfo<DamagedArchiveCase>& info) { return std::string(info.param.name); });

TEST(BackupArchive, RestoreThatCannotWriteChangesNothing) {
  varnel::test::TempDir dir;
  // 1 MiB of content, well past the write limit set below.
  writeFile(kDatabase, makeContent(1 << 20, 31));
  TBackupFile archive;
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  const std::string target = "live.tvo";
  writeFile(target, "current database");
  ageFile(target);
  const FileState before = stateOf(target);
  const std::set<std::string> filesBefore = filesIn(".");
  bool ok;
  {
    // The block ends the limit as soon as Restore returns.
    FileSizeLimit limit(100000);
    ok = archive.Restore(kArchive, target, kAnySize);
  }
  EXPECT_FALSE(ok);
  // In the operator's language, the system's reason included.
  EXPECT_EQ(archive.LastError().rfind(big5("無法寫入 "), 0), 0u) << big5ToUtf8(archive.LastError());
  EXPECT_NE(archive.LastError().find(errorReasonText(EFBIG)), std::string::npos) << big5ToUtf8(archive.LastError());
  expectUnchanged(before, target);
  EXPECT_EQ(filesIn("."), filesBefore);
}

// An archive holding more than the caller allows (a gzip stream may inflate
// to far more than it takes) is read no further than the bound: Inspect stops
// there, and Restore writes nothing beyond it, which a file-size limit at the
// bound would catch as a failed write.
TEST(BackupArchive, NothingBeyondTheBoundIsReadOrExtracted) {
  varnel::test::TempDir dir;
  // 8 MiB of zeros compresses below 64 KiB, as asserted next, so a small archive expands far past
  // the 3 MiB bound.
  writeFile(kDatabase, Bytes(8 << 20, '\0'));
  TBackupFile archive;
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  ASSERT_LT(fs::file_size(kArchive), 64u * 1024);
  const long long bound = 3 << 20;

  TBackupContents contents;
  // Inspect still succeeds but flags pastLimit, with size the amount inflated when it stopped.
  ASSERT_TRUE(archive.Inspect(kArchive, bound, 72, contents)) << archive.LastError();
  EXPECT_TRUE(contents.pastLimit);
  EXPECT_GT(contents.size, bound);
  EXPECT_LE(contents.size, bound + (1 << 20));  // one inflate buffer at most
  EXPECT_EQ(contents.storedName, "");            // not read to its end, so not vouched for

  const std::string target = "live.tvo";
  writeFile(target, "current database");
  ageFile(target);
  const FileState before = stateOf(target);
  const std::set<std::string> filesBefore = filesIn(".");
  bool ok;
  {
    // With the write limit at the bound, any byte restored past it would fail as a write instead
    // of producing the expected bound message.
    FileSizeLimit limit(static_cast<rlim_t>(bound));
    ok = archive.Restore(kArchive, target, bound);
  }
  EXPECT_FALSE(ok);
  // The message must hold the Big5 text followed by the bound in decimal, here 3145728.
  EXPECT_NE(archive.LastError().find(big5(" 裡的檔案超過預期的 ") + std::to_string(bound)), std::string::npos)
      << big5ToUtf8(archive.LastError());
  expectUnchanged(before, target);
  EXPECT_EQ(filesIn("."), filesBefore);

  // With the bound equal to the full 8 MiB, the same archive restores completely.
  ASSERT_TRUE(archive.Restore(kArchive, target, 8 << 20)) << archive.LastError();
  EXPECT_EQ(fs::file_size(target), 8u << 20);
}

TEST(BackupArchive, AbortedRestoreChangesNothing) {
  varnel::test::TempDir dir;
  writeFile(kDatabase, makeContent(3 << 20, 41));
  TBackupFile archive;
  // 3 MiB in 256 KiB volumes, so several progress reports come before the end.
  archive.SetMaxSize(256 * 1024);
  archive.OnNeedDisk = [](int, const std::string&) { return true; };
  ASSERT_TRUE(archive.Backup(kDatabase, kArchive)) << archive.LastError();
  const std::string target = "live.tvo";
  writeFile(target, "current database");
  ageFile(target);
  const FileState before = stateOf(target);
  const std::set<std::string> filesBefore = filesIn(".");
  archive.OnProgress = [&](const std::string&, int percent) {
    if (percent > 0) archive.Abort();
  };
  EXPECT_FALSE(archive.Restore(kArchive, target, kAnySize));
  // The exact message is a Big5 prefix, the archive name, then a Big5 suffix.
  EXPECT_EQ(archive.LastError(), big5("從 ") + kArchive + big5(" 修復已中止"));
  expectUnchanged(before, target);
  EXPECT_EQ(filesIn("."), filesBefore);

  // The object is reusable: the abort does not stick to the next operation.
  archive.OnProgress = nullptr;
  // The second restore on the same object must complete, so the abort flag is not carried over.
  ASSERT_TRUE(archive.Restore(kArchive, target, kAnySize)) << archive.LastError();
  EXPECT_TRUE(readFile(target) == readFile(kDatabase));
}

}  // namespace
}  // namespace varnel
