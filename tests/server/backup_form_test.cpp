// The backup form against a real database: the time-of-day rule, defaults,
// the daily and exit rotation, locations, failures that keep going, manual
// backup and restore round trips, a damaged archive, the close-time checks.
#include "server/backup_form.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <QUrl>

#include "db_checker.h"
#include "engine286/cursor.h"
#include "engine286/file_layout.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "platform/system_error_text.h"
#include "records/branch.h"
#include "records/product.h"
#include "server/backup_time.h"
#include "server/database_replacement.h"
#include "server/restore_check.h"
#include "server/operations/server_records.h"
#include "support/file_fault_seams.h"
#include "support/temp_dir.h"
#include "support/local_time.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using forms::Form;
using forms::ScriptedResponder;

using varnel::test::localTime;

// Reads a whole file as bytes; a file that cannot be opened yields the empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's contents entirely, creating the file if needed.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The files of a folder, by name.
std::set<std::string> filesIn(const std::string& folder) {
  // Names only, so a test can compare the set before and after and see that nothing was left
  // beside the database.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A database file's bytes as the engine reads them: where an object lies is
// its entry in the object index, kept once per root.
dbHeader headerOf(const std::string& file) {
  // Copies the header from the start of the bytes; the string must hold at least sizeof(dbHeader)
  // bytes.
  dbHeader header{};
  std::memcpy(&header, file.data(), sizeof header);
  return header;
}

uint32_t indexEntry(const std::string& file, oid_t oid) {
  const dbHeader header = headerOf(file);
  uint32_t entry = 0;
  // The committed root's index begins at its indexOffset and holds one entry per oid, each
  // sizeof(oid_t) wide, so oid n's entry lies n entries in. Four bytes are read from there.
  std::memcpy(&entry, file.data() + header.root[header.committedRoot].indexOffset + oid * sizeof(oid_t), 4);
  return entry;
}

void setIndexEntry(std::string& file, oid_t oid, uint32_t entry) {
  const dbHeader header = headerOf(file);
  // Every root's index is changed, so the damage is seen whichever root a reader takes as
  // committed.
  for (const dbRoot& root : header.root) std::memcpy(file.data() + root.indexOffset + oid * sizeof(oid_t), &entry, 4);
}

// Makes writes beyond `bytes` fail with EFBIG while it lives, as a disk that
// fills would for the files this process writes (the mapped database file is
// written through its mapping, which the limit does not touch).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit is lowered; the destructor puts the saved limits back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

// The name a restore keeps the replaced database under, beside it.
constexpr char kKeptDatabase[] = "VarnelNet.before-restore.tvo";

TEST(BackupTimeTest, SetTimeTextTable) {
  // Only HH:MM with two digits each is accepted, and it is set on the date's own day. In these
  // cases a minute ending in 9 gets second 59 and any other minute gets second 0. 25:00 rolls into
  // the next day, an empty date takes the day of now, and a refused text leaves the date as it
  // was.
  const time_t day = localTime(2026, 3, 10, 14, 25, 31);
  const time_t now = localTime(2026, 4, 2, 8, 0, 0);
  struct Case {
    std::string text;
    bool emptyDate;
    bool expected;
    time_t expectedTime;
  };
  const std::vector<Case> cases = {
      {"23:59", false, true, localTime(2026, 3, 10, 23, 59, 59)},
      {"00:00", false, true, localTime(2026, 3, 10, 0, 0, 0)},
      {"12:30", false, true, localTime(2026, 3, 10, 12, 30, 0)},
      {"12:39", false, true, localTime(2026, 3, 10, 12, 39, 59)},
      {"25:00", false, true, localTime(2026, 3, 11, 1, 0, 0)},  // normalised by the C library
      {"07:30", true, true, localTime(2026, 4, 2, 7, 30, 0)},   // an empty date takes today
      {"7:30", false, false, day},
      {"ab:cd", false, false, day},
      {"12:", false, false, day},
      {"", false, false, day},
  };
  for (const auto& c : cases) {
    dbDateTime date = c.emptyDate ? dbDateTime() : dbDateTime(day);
    EXPECT_EQ(setTimeText(date, c.text, now), c.expected) << c.text;
    // Only a refused text on an empty date goes unchecked; the table has no such case.
    if (c.expected || !c.emptyDate) {
      EXPECT_EQ(date.asTime(), c.expectedTime) << c.text;
    }
  }
  // Hours and minutes are padded to two digits, and an invalid date shows as 00:00.
  EXPECT_EQ(timeOfDayText(dbDateTime(localTime(2026, 3, 10, 9, 5, 0))), "09:05");
  EXPECT_EQ(timeOfDayText(dbDateTime()), "00:00");
}

class BackupFormTest : public testing::Test {
 protected:
  // Server tables are registered before the open, and one ServerSetup row is committed so that
  // storedPort and setStoredPort find exactly one.
  void SetUp() override {
    registerServerTables();
    // The form's clock is fixed to a morning of the fixture's day. The defaults and the daily
    // rotation read this clock.
    setClock(localTime(2026, 3, 10, 9, 0, 0));
    ASSERT_TRUE(db.open("VarnelNet"));
    insert(ServerSetup{});
    db.commit();
  }
  // The test clock and the dialog answerer are cleared so no later test inherits them. A restore
  // may already have closed the database.
  void TearDown() override {
    forms::setCurrentTimeForTests(std::nullopt);
    forms::setFileDialogAnswerer(nullptr);
    if (db.isOpen()) db.close();
  }

  void setClock(time_t now) { forms::setCurrentTimeForTests(now); }

  // Each callback records into the fixture. onCloseServer also closes the database, which a
  // restore needs before it replaces the file.
  std::unique_ptr<TBackupForm> makeForm() {
    auto form = std::make_unique<TBackupForm>(nullptr, db);
    form->onLog = [this](const std::string& line) { log.push_back(line); };
    form->onDailyArchiveWritten = [this](const std::string& folder) { dailyFolders.push_back(folder); };
    form->onCloseServer = [this] {
      ++serverStops;
      db.close();
    };
    form->onEndProgram = [this](int code) { endCodes.push_back(code); };
    return form;
  }

  // Reads the one settings row. Its paths are blanked in the copy; storedPaths gives them as
  // strings instead.
  BackupRecord stored() {
    dbCursor<BackupRecord> settings;
    EXPECT_EQ(settings.selectAll(), 1);
    BackupRecord copy = *settings.get();
    copy.path = "";
    copy.path2 = "";
    db.commit();
    return copy;
  }

  std::pair<std::string, std::string> storedPaths() {
    dbCursor<BackupRecord> settings;
    EXPECT_EQ(settings.selectAll(), 1);
    std::pair<std::string, std::string> paths(settings->path, settings->path2);
    db.commit();
    return paths;
  }

  // Changes the one settings row through an update cursor and commits, so the next form made reads
  // the change.
  void changeSettings(const std::function<void(BackupRecord&)>& change) {
    std::string first;
    std::string second;
    dbCursor<BackupRecord> settings(dbCursorForUpdate);
    ASSERT_EQ(settings.selectAll(), 1);
    change(*settings.get());
    settings.update();
    db.commit();
  }

  int storedPort() {
    dbCursor<ServerSetup> setup;
    EXPECT_EQ(setup.selectAll(), 1);
    int port = setup->port;
    db.commit();
    return port;
  }

  void setStoredPort(int port) {
    dbCursor<ServerSetup> setup(dbCursorForUpdate);
    ASSERT_EQ(setup.selectAll(), 1);
    setup->port = port;
    setup.update();
    db.commit();
  }

  // The archives in a folder, by name.
  static std::vector<std::string> archivesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".tbf") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Rows {
    std::vector<oid_t> products;
    std::vector<oid_t> branches;
  };
  // Products and branches, enough that their rows take many pages.
  Rows fillWithRecords(int productCount) {
    Rows rows;
    for (int i = 0; i < 4; ++i) {
      Branch branch;
      const std::string name = "branch " + std::to_string(i);
      branch.name = name.c_str();
      rows.branches.push_back(insert(branch).getOid());
    }
    for (int i = 0; i < productCount; ++i) {
      Product product;
      const std::string id = "P" + std::to_string(100000 + i);
      const std::string name = "product number " + std::to_string(i);
      product.id = id.c_str();
      product.name = name.c_str();
      product.barcode = id.c_str();
      product.quantity = i;
      rows.products.push_back(insert(product).getOid());
    }
    db.commit();
    return rows;
  }

  // A manual backup into archive, as the button makes it.
  void backUpInto(TBackupForm& form, const std::string& archive) {
    answerFileDialogs({archive});
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Return);
    form.backupClick();
    ASSERT_EQ(responder.shown().size(), 1u);
    ASSERT_EQ(responder.shown()[0].labels, std::vector<std::string>{big5("備份完成.")});
  }

  // Restores archive through the button, confirming the warning; the text of
  // the box that tells the outcome ("" when none was shown).
  std::string restoreFrom(TBackupForm& form, const std::string& archive, const std::string& shot = "") {
    answerFileDialogs({archive});
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_F4);  // the warning
    responder.add([&shot](Form& box) {
      if (!shot.empty()) {
        EXPECT_TRUE(forms::renderToPng(box, shot));
      }
      forms::pressKey(&box, Qt::Key_Return);
    });
    form.restoreClick();
    // An outcome needs two boxes, the second with a single label; a restore stopped earlier yields
    // "".
    if (responder.shown().size() != 2u || responder.shown()[1].labels.size() != 1u) return "";
    return responder.shown()[1].labels[0];
  }

  // The file dialogs answer with these paths, in order.
  void answerFileDialogs(std::vector<std::string> answers) {
    // The queue is shared with the answerer so it outlives this call. Once it is empty the
    // answerer returns nullopt, as a cancelled dialog does.
    auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    forms::setFileDialogAnswerer(
        [queue](forms::FileDialogKind, const forms::FileDialogRequest&) -> std::optional<std::string> {
          if (queue->empty()) return std::nullopt;
          std::string next = queue->front();
          queue->pop_front();
          return next;
        });
  }

  test::TempDir dir;
  tarvoDatabase db;
  std::vector<std::string> log;
  std::vector<std::string> dailyFolders;
  int serverStops = 0;
  std::vector<int> endCodes;
};

TEST_F(BackupFormTest, FirstUseStoresTheDefaults) {
  // Making the form stores the defaults the record then shows: daily backups on, exit backups off,
  // counter 0, seven names, no paths, hour 1.
  auto form = makeForm();
  BackupRecord record = stored();
  EXPECT_EQ(record.lastBackupDate.asTime(), localTime(2026, 3, 10));
  EXPECT_FALSE(record.everytime);
  EXPECT_TRUE(record.everyday);
  EXPECT_EQ(record.lastBackup, 0);
  EXPECT_EQ(record.totalBackup, 7);
  EXPECT_EQ(storedPaths(), std::make_pair(std::string(), std::string()));
  EXPECT_FALSE(record.backupPath);
  EXPECT_FALSE(record.backupPath2);
  EXPECT_FALSE(record.everyhour);
  EXPECT_EQ(record.hour, 1);
  EXPECT_FALSE(record.isEveryTime);
  EXPECT_EQ(form->totalBackup->position(), 7);
  EXPECT_EQ(form->backupTime->text(), "00:00");
  // The count defaults to 3 for /srv/shopdb and to 7 for the other two paths, including the one
  // that differs only in case.
  EXPECT_EQ(defaultTotalBackup("/srv/shopdb"), 3);
  EXPECT_EQ(defaultTotalBackup("/srv/shopDB"), 7);
  EXPECT_EQ(defaultTotalBackup("/srv/db/x"), 7);
}

// On the fixture's first day the run only stamps the date. Each later day writes VarnelNet plus
// the counter, then advances it, wrapping at 7 after VarnelNet6, so the eighth day overwrites
// VarnelNet0.
TEST_F(BackupFormTest, DailyRotationOverEightDays) {
  makeForm();
  struct Day {
    int day;
    std::vector<std::string> newArchive;  // written that day
    int counterAfter;
  };
  const std::vector<Day> days = {
      {10, {}, 0},
      {11, {"VarnelNet0.tbf"}, 1},
      {12, {"VarnelNet1.tbf"}, 2},
      {13, {"VarnelNet2.tbf"}, 3},
      {14, {"VarnelNet3.tbf"}, 4},
      {15, {"VarnelNet4.tbf"}, 5},
      {16, {"VarnelNet5.tbf"}, 6},
      {17, {"VarnelNet6.tbf"}, 0},
      {18, {"VarnelNet0.tbf"}, 1},
  };
  for (const auto& d : days) {
    // The second run, an hour later on the same day, finds the day done: dailyBackup returns false
    // and nothing changes.
    for (int run = 0; run < 2; ++run) {  // the second run of a day finds it done
      setClock(localTime(2026, 3, d.day, 0, 0, 1 + run * 3600));
      if (run == 0) {
        // The day's archive is removed first, so finding it afterwards proves that day wrote it.
        for (const auto& name : d.newArchive) fs::remove(name);
      }
      auto form = makeForm();
      EXPECT_EQ(form->dailyBackup(), run == 0 && !d.newArchive.empty()) << "day " << d.day << " run " << run;
      for (const auto& name : d.newArchive) EXPECT_TRUE(fs::exists(name)) << name;
      BackupRecord record = stored();
      EXPECT_EQ(record.lastBackup, d.counterAfter) << "day " << d.day;
      EXPECT_EQ(record.lastBackupDate.asTime(), localTime(2026, 3, d.day == 10 ? 10 : d.day)) << "day " << d.day;
      EXPECT_FALSE(record.isEveryTime);
    }
  }
  // Seven names in all, numbered 0 to 6, and no failure was logged.
  EXPECT_EQ(archivesIn(".").size(), 7u);
  EXPECT_TRUE(log.empty());
}

TEST_F(BackupFormTest, ExitBackupSharesTheCounterAndKeepsTheDate) {
  makeForm();
  auto form = makeForm();
  // The defaults leave exit backups off, so exitBackup returns false and writes nothing.
  EXPECT_FALSE(form->exitBackup());  // not asked for
  EXPECT_TRUE(archivesIn(".").empty());

  // With exit backups on and the counter at 3, the exit archive is VarnelNet3T.tbf. The counter
  // goes to 4 and isEveryTime is set, but the date of the last daily backup stays.
  changeSettings([](BackupRecord& r) {
    r.everytime = true;
    r.lastBackup = 3;
  });
  EXPECT_TRUE(makeForm()->exitBackup());
  EXPECT_EQ(archivesIn("."), std::vector<std::string>{"VarnelNet3T.tbf"});
  BackupRecord record = stored();
  EXPECT_EQ(record.lastBackup, 4);
  EXPECT_TRUE(record.isEveryTime);
  EXPECT_EQ(record.lastBackupDate.asTime(), localTime(2026, 3, 10));

  // The next day's daily backup takes number 4 from the same counter and clears isEveryTime.
  setClock(localTime(2026, 3, 11, 0, 0, 1));
  EXPECT_TRUE(makeForm()->dailyBackup());
  EXPECT_EQ(archivesIn("."), (std::vector<std::string>{"VarnelNet3T.tbf", "VarnelNet4.tbf"}));
  EXPECT_FALSE(stored().isEveryTime);
}

TEST_F(BackupFormTest, FewerNamesTakeTheCounterRoundAtTheNewCount) {
  makeForm();
  // The counter, 5, lies beyond the new count, 3. Archive 5 is still written, then the counter
  // goes to 0, so the next exit writes archive 0 and leaves the counter at 1.
  changeSettings([](BackupRecord& r) {
    r.lastBackup = 5;
    r.totalBackup = 3;
    r.everytime = true;
  });
  EXPECT_TRUE(makeForm()->exitBackup());
  EXPECT_EQ(stored().lastBackup, 0);
  EXPECT_TRUE(makeForm()->exitBackup());
  EXPECT_EQ(stored().lastBackup, 1);
  EXPECT_EQ(archivesIn("."), (std::vector<std::string>{"VarnelNet0T.tbf", "VarnelNet5T.tbf"}));
}

// Each ticked location whose folder exists gets the archive. When none does, or none is ticked,
// the archive goes to the current folder.
TEST_F(BackupFormTest, LocationsDecideWhereArchivesGo) {
  struct Case {
    const char* name;
    bool useFirst;
    bool firstExists;
    bool useSecond;
    bool secondExists;
    std::vector<std::string> expected;  // "root", "one", "two"
  };
  const std::vector<Case> cases = {
      {"both", true, true, true, true, {"one", "two"}},
      {"second missing", true, true, true, false, {"one"}},
      {"first missing", true, false, true, true, {"two"}},
      {"both missing", true, false, true, false, {"root"}},
      {"none ticked", false, true, false, true, {"root"}},
      {"second only", false, true, true, true, {"two"}},
  };
  makeForm();
  int number = 0;
  for (const auto& c : cases) {
    // Folders and archives in the current folder are cleared for each case, so only this case's
    // archive is found.
    for (const char* folder : {"one", "two"}) fs::remove_all(folder);
    for (const auto& name : archivesIn(".")) fs::remove(name);
    if (c.firstExists) fs::create_directory("one");
    if (c.secondExists) fs::create_directory("two");
    std::string root = fs::current_path().string();
    std::string first = root + "/one";
    std::string second = root + "/two";
    changeSettings([&](BackupRecord& r) {
      r.everytime = true;
      r.backupPath = c.useFirst;
      r.backupPath2 = c.useSecond;
      r.path = first.c_str();
      r.path2 = second.c_str();
    });
    EXPECT_TRUE(makeForm()->exitBackup()) << c.name;
    std::string name = "VarnelNet" + std::to_string(number) + "T.tbf";
    // Each case writes one exit archive, so the expected number follows the counter round seven
    // names.
    number = (number + 1) % 7;
    std::vector<std::string> written;
    if (!archivesIn(".").empty()) {
      EXPECT_EQ(archivesIn("."), std::vector<std::string>{name}) << c.name;
      written.push_back("root");
    }
    for (const char* folder : {"one", "two"}) {
      if (!fs::exists(folder)) continue;
      auto inFolder = archivesIn(folder);
      if (inFolder.empty()) continue;
      EXPECT_EQ(inFolder, std::vector<std::string>{name}) << c.name;
      written.push_back(folder);
    }
    EXPECT_EQ(written, c.expected) << c.name;
  }
}

// The first daily archive goes to the current folder, since no location is ticked. The next goes
// to two because the first location is missing. The exit archive after it is not reported, so
// dailyFolders holds two entries.
TEST_F(BackupFormTest, DailyBackupTellsWhereTheNewestArchiveIs) {
  makeForm();
  fs::create_directory("two");
  const std::string root = fs::current_path().string();
  const std::string second = root + "/two";
  setClock(localTime(2026, 3, 11, 0, 0, 1));
  EXPECT_TRUE(makeForm()->dailyBackup());
  changeSettings([&](BackupRecord& r) {
    r.backupPath = true;
    r.path = "/no/such/folder";
    r.backupPath2 = true;
    r.path2 = second.c_str();
    r.everytime = true;
  });
  setClock(localTime(2026, 3, 12, 0, 0, 1));
  EXPECT_TRUE(makeForm()->dailyBackup());
  EXPECT_TRUE(makeForm()->exitBackup());  // exit archives are not served
  EXPECT_EQ(dailyFolders, (std::vector<std::string>{root, second}));
  EXPECT_EQ(archivesIn("two"), (std::vector<std::string>{"VarnelNet1.tbf", "VarnelNet2T.tbf"}));
}

TEST_F(BackupFormTest, AFailedArchiveIsLoggedAndTheRootTakesIt) {
  makeForm();
  // A non-empty folder at the archive's own name makes the final rename fail with EISDIR.
  fs::create_directories("one/VarnelNet0T.tbf/blocker");  // a folder where the archive must go
  std::string first = fs::current_path().string() + "/one";
  changeSettings([&](BackupRecord& r) {
    r.everytime = true;
    r.backupPath = true;
    r.path = first.c_str();
  });
  EXPECT_TRUE(makeForm()->exitBackup());
  ASSERT_EQ(log.size(), 1u);
  // The reason in the operator's language, the system's part included.
  const std::string archive = first + "/VarnelNet0T.tbf";
  // The log line names the archive, the rename that failed and the system's text for EISDIR. The
  // texts are compared as UTF-8 so a mismatch prints readably.
  EXPECT_EQ(big5ToUtf8(log[0]), big5ToUtf8(big5("備份失敗. ") + archive + " " + big5("無法把新的備份檔改名為 ") +
                                           archive + ": " + errorReasonText(EISDIR)));
  EXPECT_TRUE(fs::is_directory("one/VarnelNet0T.tbf/blocker"));
  // The archive still lands in the current folder, and the counter still advances.
  EXPECT_EQ(archivesIn("."), std::vector<std::string>{"VarnelNet0T.tbf"});
  EXPECT_EQ(stored().lastBackup, 1);
}

// Every backup that fails says why in the server's log; the manual one shows
// it in its box as well.
TEST_F(BackupFormTest, AManualBackupThatCannotBeWrittenSaysWhy) {
  auto form = makeForm();
  // A path below a plain file cannot hold the temporary file, so creating it fails with ENOTDIR.
  writeFile("plainfile", "not a folder");
  const std::string archive = fs::current_path().string() + "/plainfile/VarnelNet.tbf";
  answerFileDialogs({archive});
  ScriptedResponder responder;
  const char* shots = std::getenv("VARNEL_SHOTS");  // rendered only when asked: the folder is compared
  responder.add([shots](Form& box) {
    if (shots != nullptr) {
      EXPECT_TRUE(forms::renderToPng(box, std::string(shots) + "/server_backup_failed.png"));
    }
    forms::pressKey(&box, Qt::Key_Return);
  });
  form->backupClick();
  const std::string reason = big5("無法在 ") + archive + big5(" 旁建立暫存檔: ") + errorReasonText(ENOTDIR);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{big5("備份失敗. ") + reason});
  // The log puts the archive's path between the prefix and the reason; the box shows the prefix
  // and the reason only.
  EXPECT_EQ(log, std::vector<std::string>{big5("備份失敗. ") + archive + " " + reason});
  // No temporary file is left beside the database.
  EXPECT_EQ(filesIn("."), (std::set<std::string>{"VarnelNet.tvo", "plainfile"}));
}

TEST_F(BackupFormTest, AnAutomaticBackupThatFailsInTheDatabaseIsLoggedAndGoesOn) {
  makeForm();
  setClock(localTime(2026, 3, 11, 0, 0, 1));
  test::FileFaultSeams seams;
  test::commitsToFailForSpace = 1;  // the commit that takes the archive's number
  bool due = false;
  // The failure is caught inside dailyBackup: no exception escapes, the backup is still reported
  // due, one log line explains, no archive is written and the counter stays 0.
  EXPECT_NO_THROW(due = makeForm()->dailyBackup());
  EXPECT_TRUE(due);
  EXPECT_EQ(log, std::vector<std::string>{big5("備份失敗. 資料庫空間不足, 無法儲存.")});
  EXPECT_TRUE(archivesIn(".").empty());
  EXPECT_EQ(stored().lastBackup, 0);
}

TEST_F(BackupFormTest, ManualBackupAndRestoreRoundTrip) {
  auto form = makeForm();
  // The archive is made with port 8111, and the database then holds 9222. The restore brings back
  // 8111 and keeps the replaced file, holding 9222, under kKeptDatabase.
  setStoredPort(8111);
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  const std::string kept = db.rootPath() + "/" + kKeptDatabase;
  answerFileDialogs({archive});
  {
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Return);
    form->backupClick();
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{big5("備份完成.")});
  }
  ASSERT_TRUE(fs::exists(archive));
  setStoredPort(9222);

  answerFileDialogs({archive});
  {
    ScriptedResponder responder;
    // F4 accepts the warning box, and Return dismisses the outcome box.
    responder.answerWithKey(Qt::Key_F4);      // the warning
    responder.answerWithKey(Qt::Key_Return);  // the result
    form->restoreClick();
    ASSERT_EQ(responder.shown().size(), 2u);
    EXPECT_EQ(responder.shown()[0].caption, big5("警告信息"));
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{big5("修復會取代現有的資料庫, 確定嗎?")});
    // Where the database it replaced was kept is said, in the box and the log.
    EXPECT_EQ(responder.shown()[1].labels,
              std::vector<std::string>{big5("修復完成. 請重新執行程式. 被取代的資料庫保留為 ") + kept + "."});
  }
  // The restore stops the server once and ends the program with code 0, leaving the database
  // closed.
  EXPECT_EQ(serverStops, 1);
  EXPECT_EQ(endCodes, std::vector<int>{0});
  EXPECT_FALSE(db.isOpen());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), big5("修復完成. ") + archive + " " + big5("被取代的資料庫保留為 ") + kept + ".");
  // The form is destroyed before the files are inspected.
  form.reset();
  // The restored file is whole as it lies on disk, before anything opens it,
  // and so is the one it replaced; nothing else is left beside them.
  EXPECT_EQ(varnel::test::describeProblems(varnel::test::checkDatabaseFile("VarnelNet.tvo")), "");
  EXPECT_EQ(varnel::test::describeProblems(varnel::test::checkDatabaseFile(kKeptDatabase)), "");
  // Only the restored database, the kept one and the archive remain: no temporary file is left.
  EXPECT_EQ(filesIn("."), (std::set<std::string>{"VarnelNet.tvo", kKeptDatabase, "manual.tbf"}));

  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_EQ(storedPort(), 8111);
  EXPECT_EQ(stored().totalBackup, 7);
  db.close();
  // The replaced database opens, with what it held when it was replaced.
  ASSERT_TRUE(db.open("VarnelNet", kKeptDatabase));
  EXPECT_EQ(storedPort(), 9222);
}

// Each restore keeps the database it replaces, in place of the one the
// restore before it kept: one such copy.
TEST_F(BackupFormTest, TheNextRestoreKeepsTheDatabaseItReplaces) {
  auto form = makeForm();
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  setStoredPort(8111);
  backUpInto(*form, archive);
  setStoredPort(9222);
  // A placeholder at the kept name. After the restore it holds the database the restore replaced,
  // not this text.
  writeFile(kKeptDatabase, "kept by an earlier restore");
  EXPECT_EQ(restoreFrom(*form, archive).rfind(big5("修復完成. "), 0), 0u);
  form.reset();
  ASSERT_TRUE(db.open("VarnelNet", kKeptDatabase));
  EXPECT_EQ(storedPort(), 9222);
}

TEST_F(BackupFormTest, ADamagedArchiveChangesNothing) {
  auto form = makeForm();
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  answerFileDialogs({archive});
  {
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Return);
    form->backupClick();
  }
  std::string bytes = readFile(archive);
  ASSERT_GT(bytes.size(), 100u);
  // One byte in the middle is flipped, which is enough for the archive reader to refuse it.
  bytes[bytes.size() / 2] ^= 0x5A;
  writeFile(archive, bytes);
  setStoredPort(9333);
  db.commit();

  answerFileDialogs({archive});
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F4);
  responder.answerWithKey(Qt::Key_Return);
  form->restoreClick();
  ASSERT_EQ(responder.shown().size(), 2u);
  // Found before the database was given up: it keeps serving, nothing ends.
  EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("修復失敗. 備份檔已損壞或不完整.")});
  // Neither callback ran, and the database still holds port 9333.
  EXPECT_TRUE(endCodes.empty());
  EXPECT_EQ(serverStops, 0);
  ASSERT_EQ(log.size(), 1u);
  // In the program's language to its end: no reason of the archive reader's own.
  EXPECT_EQ(log[0], big5("修復失敗. ") + archive + " " + big5("備份檔已損壞或不完整."));
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(storedPort(), 9333);
}

// Only a whole database file of this program may replace the database. Every
// other archive is refused before the database is closed, with the reason;
// the database keeps serving, its file unchanged, and the program goes on.
// The real backup, last, replaces the file and ends the program.
TEST_F(BackupFormTest, OnlyAWholeDatabaseOfOursReplacesTheFile) {
  // The real archive is first unpacked into made to get its database bytes. archiveOf then packs
  // any bytes under a chosen stored name and removes its source file.
  auto form = makeForm();
  setStoredPort(8111);
  const std::string root = fs::current_path().string();
  const std::string realBackup = root + "/real.tbf";
  answerFileDialogs({realBackup});
  {
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Return);
    form->backupClick();
  }
  // The archives of the table, made as the program makes its own, each of a
  // file with the name it is to be stored under.
  fs::create_directory("made");
  TBackupFile maker;
  ASSERT_TRUE(maker.Restore(realBackup, "made/real.tvo", 1 << 30)) << maker.LastError();
  const std::string database = readFile("made/real.tvo");
  int made = 0;
  auto archiveOf = [&](const std::string& storedName, const std::string& bytes) {
    const std::string source = "made/" + storedName;
    writeFile(source, bytes);
    const std::string archive = root + "/case" + std::to_string(++made) + ".tbf";
    EXPECT_TRUE(maker.Backup(source, archive)) << maker.LastError();
    fs::remove(source);
    return archive;
  };
  struct Case {
    const char* name;
    std::string archive;
    std::string reason;  // "" when accepted
  };
  // Four refusals, one per check: a file not named as the database, a file of the right name that
  // is not a database of this program, a megabyte of zeros, and half a real database. The real
  // archive comes last because accepting it ends the program.
  const std::vector<Case> cases = {
      {"the text hello", archiveOf("hello.txt", "hello\n"), big5("備份檔裡的檔案不是資料庫 VarnelNet.tvo.")},
      {"hello as the database", archiveOf("VarnelNet.tvo", "hello\n"),
       big5("備份檔裡的 VarnelNet.tvo 不是本系統的資料庫.")},
      {"zeros", archiveOf("VarnelNet.tvo", std::string(1 << 20, '\0')),
       big5("備份檔裡的 VarnelNet.tvo 不是本系統的資料庫.")},
      {"a database cut short", archiveOf("VarnelNet.tvo", database.substr(0, database.size() / 2)),
       big5("備份檔裡的資料庫不完整.")},
      {"a real backup", realBackup, ""},
  };
  // Set after the real backup, so 9444 shows that a refused restore left the served database
  // alone, and 8111 at the end shows that the real archive replaced it.
  setStoredPort(9444);
  const char* shots = std::getenv("VARNEL_SHOTS");
  const std::string shotPrefix = shots ? std::string(shots) + "/" : std::string();
  int caseNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fileBefore = readFile("VarnelNet.tvo");
    answerFileDialogs({c.archive});
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_F4);  // the warning
    // Without VARNEL_SHOTS the prefix is empty and each box renders into the current folder.
    const std::string shot = shotPrefix + "server_restore_outcome" + std::to_string(++caseNumber) + ".png";
    responder.add([shot](Form& box) {  // the outcome, as the person sees it
      EXPECT_TRUE(forms::renderToPng(box, shot));
      forms::pressKey(&box, Qt::Key_Return);
    });
    form->restoreClick();
    ASSERT_EQ(responder.shown().size(), 2u);
    if (!c.reason.empty()) {
      EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("修復失敗. ") + c.reason});
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), big5("修復失敗. ") + c.archive + " " + c.reason);
      EXPECT_EQ(serverStops, 0);
      EXPECT_TRUE(endCodes.empty());
      ASSERT_TRUE(db.isOpen());
      // The served file is byte for byte as it was before the attempt.
      EXPECT_TRUE(readFile("VarnelNet.tvo") == fileBefore);
      EXPECT_EQ(storedPort(), 9444);
    } else {
      EXPECT_EQ(responder.shown()[1].labels,
                std::vector<std::string>{big5("修復完成. 請重新執行程式. 被取代的資料庫保留為 ") + root + "/" +
                                         kKeptDatabase + "."});
      EXPECT_EQ(serverStops, 1);
      EXPECT_EQ(endCodes, std::vector<int>{0});
    }
  }
  // Every case, the accepted one included, adds exactly one log line.
  EXPECT_EQ(log.size(), cases.size());
  form.reset();
  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_EQ(storedPort(), 8111);
}

// A database whose header is sound but whose objects are not is refused as
// damaged before anything is given up for it: the served database stays
// open, its file byte for byte as it was, and nothing is left beside it.
TEST_F(BackupFormTest, AnArchivedDatabaseWithDamagedObjectsIsRefused) {
  auto form = makeForm();
  // Six hundred products, so their rows span many pages and damage in the middle hits object data
  // well past the header.
  const Rows rows = fillWithRecords(600);
  setStoredPort(8111);
  const std::string root = fs::current_path().string();
  const std::string realBackup = root + "/real.tbf";
  backUpInto(*form, realBackup);
  fs::create_directory("made");
  TBackupFile maker;
  ASSERT_TRUE(maker.Restore(realBackup, "made/VarnelNet.tvo", 1 << 30)) << maker.LastError();
  const std::string sound = readFile("made/VarnelNet.tvo");
  fs::remove_all("made");

  // entryOffset turns an index entry into the offset of its object in the file.
  auto offsetOf = [&sound](oid_t oid) { return entryOffset(indexEntry(sound, oid)); };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Each damage leaves the header sound: overwritten row bytes, an index entry 4096 bytes past the
  // file's end, and a branch's entry sharing product 7's row.
  const std::vector<Case> cases = {
      {"a few hundred words of the products' rows overwritten",
       [&](std::string& file) {
         // 1200 bytes from the start of product 300's row are overwritten with 300 distinct words,
         // each being its number plus one times an odd constant.
         const uint32_t at = offsetOf(rows.products[300]);
         for (uint32_t word = 0; word < 300; ++word) {
           const uint32_t value = 0x9E3779B9u * (word + 1);
           std::memcpy(file.data() + at + word * 4, &value, 4);
         }
       }},
      {"an index entry pointing outside the file",
       [&](std::string& file) { setIndexEntry(file, rows.products[42], uint32_t(file.size()) + 4096); }},
      {"a product's row in a branch's place",
       [&](std::string& file) { setIndexEntry(file, rows.branches[1], indexEntry(file, rows.products[7])); }},
  };
  setStoredPort(9444);
  const char* shots = std::getenv("VARNEL_SHOTS");  // rendered only when asked: the folder is compared
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = sound;
    c.damage(damaged);
    // Each damage must change the bytes; otherwise the case would be restoring the sound file.
    ASSERT_NE(damaged, sound);
    fs::create_directory("made");
    writeFile("made/VarnelNet.tvo", damaged);
    const std::string archive = root + "/damaged" + std::to_string(++made) + ".tbf";
    ASSERT_TRUE(maker.Backup("made/VarnelNet.tvo", archive)) << maker.LastError();
    fs::remove_all("made");
    const std::string fileBefore = readFile("VarnelNet.tvo");
    const std::set<std::string> filesBefore = filesIn(".");
    log.clear();

    // Only the first case is rendered, and only when VARNEL_SHOTS is set.
    const std::string shot = made == 1 && shots ? std::string(shots) + "/server_restore_damaged.png" : "";
    EXPECT_EQ(restoreFrom(*form, archive, shot), big5("修復失敗. 備份檔裡的資料庫已損壞."));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], big5("修復失敗. ") + archive + " " + big5("備份檔裡的資料庫已損壞."));
    EXPECT_EQ(serverStops, 0);
    EXPECT_TRUE(endCodes.empty());
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(readFile("VarnelNet.tvo") == fileBefore);
    // Nothing is added beside the database either; the unpacked copy is not left behind.
    EXPECT_EQ(filesIn("."), filesBefore);
    EXPECT_EQ(storedPort(), 9444);
  }
  // The sound file, archived the same way, restores.
  fs::create_directory("made");
  writeFile("made/VarnelNet.tvo", sound);
  const std::string archive = root + "/sound.tbf";
  ASSERT_TRUE(maker.Backup("made/VarnelNet.tvo", archive)) << maker.LastError();
  fs::remove_all("made");
  // The same sound bytes, packed the same way, restore. rfind at position 0 checks that the
  // outcome begins with the success text.
  EXPECT_EQ(restoreFrom(*form, archive).rfind(big5("修復完成. 請重新執行程式. "), 0), 0u);
  form.reset();
  ASSERT_TRUE(db.open("VarnelNet"));
  EXPECT_EQ(storedPort(), 8111);
}

// A disk that fills while the archive is unpacked is found before the served
// database is given up: the box says why, and the database goes on serving.
TEST_F(BackupFormTest, ADiskThatFillsWhileUnpackingIsToldAndChangesNothing) {
  auto form = makeForm();
  // 600 products make the database larger than the 200000-byte limit set below, as the assertion
  // checks.
  fillWithRecords(600);
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  backUpInto(*form, archive);
  ASSERT_GT(fs::file_size("VarnelNet.tvo"), 200000u);
  setStoredPort(9555);
  const std::string fileBefore = readFile("VarnelNet.tvo");
  const std::set<std::string> filesBefore = filesIn(".");
  std::string outcome;
  {
    // The limit lasts only through the restore, so the checks after it write freely.
    FileSizeLimit limit(200000);
    outcome = restoreFrom(*form, archive);
  }
  // The reason carries the system text for EFBIG, the error a write past the limit returns.
  const std::string reason = big5("無法把備份檔解壓到資料庫的資料夾: ") + errorReasonText(EFBIG) + ".";
  EXPECT_EQ(outcome, big5("修復失敗. ") + reason);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), big5("修復失敗. ") + archive + " " + reason);
  EXPECT_EQ(serverStops, 0);
  EXPECT_TRUE(endCodes.empty());
  ASSERT_TRUE(db.isOpen());
  EXPECT_TRUE(readFile("VarnelNet.tvo") == fileBefore);
  EXPECT_EQ(filesIn("."), filesBefore);
  EXPECT_EQ(storedPort(), 9555);
}

// A move that fails once the database is closed: the box and the log say
// what happened and, when no database file is left, what to do.
TEST_F(BackupFormTest, AMoveThatFailsAfterTheDatabaseClosedIsToldWithWhatToDo) {
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  backUpInto(*makeForm(), archive);
  setStoredPort(9777);
  const std::string target = db.rootPath() + "/VarnelNet.tvo";
  const std::string kept = db.rootPath() + "/" + kKeptDatabase;
  const std::string failed = big5("無法以修復的檔案取代 ") + target + ": " + errorReasonText(EIO) + ".";
  struct Case {
    const char* name;
    bool putBackFails;
    std::string reason;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"put back", false, failed + big5(" 資料庫沒有改變."),
       big5("修復失敗. ") + failed + big5(" 資料庫沒有改變. 請重新執行程式.")},
      {"not put back", true,
       failed + big5(" 原來的資料庫現在是 ") + kept + big5(", 請把它改名為 ") + target + big5(" 後再執行程式."),
       big5("修復失敗. ") + failed + big5(" 原來的資料庫現在是 ") + kept + big5(", 請把它改名為 ") + target +
           big5(" 後再執行程式.")},
  };
  const char* shots = std::getenv("VARNEL_SHOTS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left the database closed, so it is reopened here.
    if (!db.isOpen()) {
      ASSERT_TRUE(db.open("VarnelNet"));
    }
    auto form = makeForm();
    int renames = 0;
    // The real moves are captured by reference; the form holding the lambdas is destroyed before
    // the loop moves on.
    const FileMoves real = systemFileMoves();
    // A folder without hard links: the database is renamed aside first.
    form->fileMoves.link = [](const std::string&, const std::string&) { return EPERM; };
    form->fileMoves.rename = [&](const std::string& from, const std::string& to) {
      ++renames;
      return renames == 2 || (renames == 3 && c.putBackFails) ? EIO : real.rename(from, to);
    };
    log.clear();
    endCodes.clear();
    const std::string shot = shots && c.putBackFails ? std::string(shots) + "/server_restore_not_put_back.png" : "";
    EXPECT_EQ(big5ToUtf8(restoreFrom(*form, archive, shot)), big5ToUtf8(c.box));
    EXPECT_EQ(log, std::vector<std::string>{big5("修復失敗. ") + archive + " " + c.reason});
    // Even when nothing was replaced the database was given up, so the program ends with code 0
    // and the database stays closed.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(db.isOpen());
    form.reset();
    // When put back, the database is at its own name and no kept copy exists. When not put back,
    // it lies only at the kept name the box gives.
    EXPECT_EQ(fs::exists(target), !c.putBackFails);
    EXPECT_EQ(fs::exists(kept), c.putBackFails);
    // No temporary restore file, one with ".restore-" in its name, is left either way.
    for (const std::string& name : filesIn(".")) EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;
  }
  // Nothing was lost: the database is where the box said.
  ASSERT_TRUE(db.open("VarnelNet", kKeptDatabase));
  // The last case left the database at the kept name, holding 9777.
  EXPECT_EQ(storedPort(), 9777);
}

// A place for the replaced database that cannot take it is found before the
// served database is given up.
TEST_F(BackupFormTest, ARestoreThatCouldNotKeepTheReplacedDatabaseChangesNothing) {
  auto form = makeForm();
  const std::string archive = fs::current_path().string() + "/manual.tbf";
  backUpInto(*form, archive);
  setStoredPort(9666);
  // A folder with content at the kept name cannot take the replaced database. The restore refuses
  // before closing anything and leaves the folder as it was.
  fs::create_directories(std::string(kKeptDatabase) + "/inside");
  const std::string kept = db.rootPath() + "/" + kKeptDatabase;
  const std::string reason = big5("無法保留被取代的資料庫: ") + kept + big5(" 不是一般檔案.");
  EXPECT_EQ(restoreFrom(*form, archive), big5("修復失敗. ") + reason);
  EXPECT_EQ(serverStops, 0);
  EXPECT_TRUE(endCodes.empty());
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(storedPort(), 9666);
  EXPECT_TRUE(fs::is_directory(std::string(kKeptDatabase) + "/inside"));
}

// The rule behind the refusals that a form test cannot stage: the file limit
// and the free space of the database's folder.
TEST(RestoreCheck, SizeWithinTheFileLimitAndTheFreeSpace) {
  test::TempDir dir;
  {
    tarvoDatabase db;
    ASSERT_TRUE(db.open("VarnelNet"));
    db.close();
  }
  // The contents carry the fresh database's whole size but only restoreHeadBytes of its head.
  TBackupContents contents;
  contents.storedName = "VarnelNet.tvo";
  contents.head = readFile("VarnelNet.tvo");
  contents.size = static_cast<long long>(contents.head.size());
  contents.head.resize(restoreHeadBytes());
  struct Case {
    const char* name;
    bool pastLimit;
    long long freeBytes;
    std::string reason;
  };
  // Free space equal to the size passes, and unknown space (-1) passes. One byte less is refused
  // with both numbers, the fresh file being 1,048,576 bytes. An archive past the file limit is
  // refused whatever the space.
  const std::vector<Case> cases = {
      {"room to spare", false, 1LL << 40, ""},
      {"exactly the room", false, contents.size, ""},
      {"free space unknown", false, -1, ""},
      {"one byte short", false, contents.size - 1,
       big5("磁碟空間不足: 資料庫需要 1,048,576 位元組, 資料夾只剩 1,048,575 位元組.")},
      {"past the file limit", true, 1LL << 40, big5("備份檔裡的檔案超過資料庫 2 GB 的上限.")},
  };
  for (const Case& c : cases) {
    TBackupContents tried = contents;
    tried.pastLimit = c.pastLimit;
    EXPECT_EQ(restoreRefusal(tried, "VarnelNet.tvo", c.freeBytes), c.reason) << c.name;
  }
  // 1 << 31 bytes, that is 2147483648, the 2 GB the refusal text names.
  EXPECT_EQ(restoreSizeLimit(), 1LL << 31);
  // An archive that could not be read through: its own fault, or the system's.
  EXPECT_EQ(unreadableArchiveRefusal(0), big5("備份檔已損壞或不完整."));
  EXPECT_EQ(unreadableArchiveRefusal(EACCES), big5("沒有權限讀取備份檔."));
  EXPECT_EQ(unreadableArchiveRefusal(ENOMEM), big5("記憶體不足, 無法讀取備份檔."));
  EXPECT_EQ(unreadableArchiveRefusal(ENXIO), big5("無法讀取備份檔: ") + errorReasonText(ENXIO) + ".");
}

// The moves that put a restored file in place: each one that fails puts
// back what the one before it did, and the outcome says what happened; with
// hard links a file has the database's name throughout, and without them the
// database is renamed aside first.
TEST(DatabaseReplacement, AFailedMovePutsBackWhatItCanAndSaysWhatHappened) {
  test::TempDir dir;
  const std::string database = dir.file("VarnelNet.tvo");
  const std::string restored = dir.file("VarnelNet.tvo.restore-x");
  const std::string kept = dir.file(kKeptDatabase);
  const std::string linked = kept + ".new";
  const std::string failure = errorReasonText(EIO);
  const std::string notReplaced = big5("無法以修復的檔案取代 ") + database + ": " + failure + ".";
  const std::string notSynced = big5("修復的檔案已取代 ") + database + big5(", 但無法把資料夾寫入磁碟: ") + failure + ".";
  struct Case {
    const char* name;
    bool hardLinks;
    // Bits 0 and 1 pick the rename, 1 to 3, that fails; bit value 4 also fails the third, so 2 | 4
    // fails renames 2 and 3.
    int failingRename;  // 1, 2 or 3; 0 for none
    bool syncFails;
    bool replaced;
    std::string problem;
    const char* databaseHolds;  // "" when there is none
    const char* keptHolds;
    const char* linkedHolds = "";
  };
  // With hard links, the database is linked to kept plus ".new", the restored file is renamed over
  // the database, then the link is renamed to kept. Without links, the database is renamed to kept
  // and the restored file renamed in, and on failure the database is renamed back.
  const std::vector<Case> cases = {
      {"linked: every move done", true, 0, false, true, "", "restored", "served"},
      {"linked: the restored file not moved in", true, 1, false, false, notReplaced + big5(" 資料庫沒有改變."),
       "served", "kept before"},
      {"linked: the link not renamed", true, 2, false, true,
       big5("修復的檔案已取代 ") + database + big5(", 但被取代的資料庫無法改名為 ") + kept + ": " + failure + ".",
       "restored", "kept before", "served"},
      {"linked: the folder not synced", true, 0, true, true, notSynced, "restored", "served"},
      {"renamed: every move done", false, 0, false, true, "", "restored", "served"},
      {"renamed: the database not moved aside", false, 1, false, false,
       big5("無法把資料庫改名為 ") + kept + ": " + failure + big5(". 資料庫沒有改變."), "served", "kept before"},
      {"renamed: the restored file not moved in", false, 2, false, false, notReplaced + big5(" 資料庫沒有改變."),
       "served", ""},
      {"renamed: nor the database moved back", false, 2 | 4, false, false,
       notReplaced + big5(" 原來的資料庫現在是 ") + kept + big5(", 請把它改名為 ") + database + big5(" 後再執行程式."), "",
       "served"},
      {"renamed: the folder not synced", false, 0, true, true, notSynced, "restored", "served"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(database, "served");
    writeFile(restored, "restored");
    writeFile(kept, "kept before");
    int renames = 0;
    FileMoves moves = systemFileMoves();
    const FileMoves real = systemFileMoves();
    moves.rename = [&](const std::string& from, const std::string& to) {
      ++renames;
      const bool fails = renames == (c.failingRename & 3) || (renames == 3 && (c.failingRename & 4));
      int code = fails ? EIO : real.rename(from, to);
      // With hard links, the database name must exist after every rename.
      if (c.hardLinks) {
        EXPECT_TRUE(fs::exists(database)) << "after move " << renames;
      }
      return code;
    };
    moves.link = [&](const std::string& existing, const std::string& newName) {
      return c.hardLinks ? real.link(existing, newName) : EPERM;
    };
    moves.syncFolderOf = [&](const std::string& path) { return c.syncFails ? EIO : real.syncFolderOf(path); };
    const ReplacementOutcome outcome = replaceDatabaseFile(database, restored, kept, moves);
    EXPECT_EQ(outcome.replaced, c.replaced);
    EXPECT_EQ(big5ToUtf8(outcome.problem), big5ToUtf8(c.problem));
    // keptAt is empty when nothing was replaced, the .new name when the link stayed, and kept
    // otherwise.
    EXPECT_EQ(outcome.keptAt, !c.replaced ? "" : *c.linkedHolds != 0 ? linked : kept);
    EXPECT_EQ(fs::exists(database) ? readFile(database) : "", c.databaseHolds);
    EXPECT_EQ(fs::exists(kept) ? readFile(kept) : "", c.keptHolds);
    EXPECT_EQ(fs::exists(linked) ? readFile(linked) : "", c.linkedHolds);
    // In every case the restored file no longer exists under its own name.
    EXPECT_FALSE(fs::exists(restored));
    // The link is removed so the next case starts without it.
    fs::remove(linked);
  }
}

// Three early stops: a cancelled dialog shows no box, a missing file shows one, and Escape on the
// warning declines it.
TEST_F(BackupFormTest, RestoreStopsEarlyWithoutTouchingAnything) {
  auto form = makeForm();
  writeFile("some.tbf", "not an archive");
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::vector<int> keys;
    std::string firstMessage;
  };
  const std::vector<Case> cases = {
      {"cancelled dialog", {}, {}, ""},
      {"missing file", {"gone.tbf"}, {Qt::Key_Return}, big5("檔案不存在.")},
      {"warning refused", {"some.tbf"}, {Qt::Key_Escape}, big5("修復會取代現有的資料庫, 確定嗎?")},
  };
  for (const auto& c : cases) {
    answerFileDialogs(c.answers);
    ScriptedResponder responder;
    for (int key : c.keys) responder.answerWithKey(key);
    form->restoreClick();
    EXPECT_EQ(responder.shown().size(), c.keys.size()) << c.name;
    if (!c.keys.empty()) {
      EXPECT_EQ(responder.shown()[0].labels[0], c.firstMessage) << c.name;
    }
  }
  EXPECT_EQ(serverStops, 0);
  EXPECT_TRUE(endCodes.empty());
  EXPECT_TRUE(db.isOpen());
  // The port is still the one the fixture's row held, and neither callback ran.
  EXPECT_EQ(storedPort(), 8001);
}

// Escape on the overwrite question keeps the old file and shows nothing more. F4 replaces the
// file, and the completion box follows.
TEST_F(BackupFormTest, ManualBackupOntoAnExistingFileAsksFirst) {
  auto form = makeForm();
  const std::string archive = fs::current_path().string() + "/old.tbf";
  for (bool replace : {false, true}) {
    writeFile(archive, "previous archive");
    answerFileDialogs({archive});
    ScriptedResponder responder;
    responder.answerWithKey(replace ? Qt::Key_F4 : Qt::Key_Escape);
    if (replace) responder.answerWithKey(Qt::Key_Return);
    form->backupClick();
    ASSERT_GE(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels, std::vector<std::string>{archive + big5("已存在, 取代它嗎?")});
    if (replace) {
      EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("備份完成.")});
      EXPECT_NE(readFile(archive), "previous archive");
    } else {
      EXPECT_EQ(responder.shown().size(), 1u);
      EXPECT_EQ(readFile(archive), "previous archive");
    }
  }
}

// Each invalid setting is reported on close, in order: the first location before the second, then
// two equal locations, then the hour rules.
TEST_F(BackupFormTest, CloseChecksTheSettingsInOrderThenSaves) {
  fs::create_directory("one");
  fs::create_directory("two");
  const std::string one = fs::current_path().string() + "/one";
  const std::string two = fs::current_path().string() + "/two";
  struct Case {
    const char* name;
    std::function<void(TBackupForm&)> set;
    std::string expectedMessage;
  };
  const std::vector<Case> cases = {
      {"location 1 missing, location 2 missing too",
       [](TBackupForm& f) {
         f.backupPath->setChecked(true);
         f.path->setText("/no/such/one");
         f.backupPath2->setChecked(true);
         f.path2->setText("/no/such/two");
       },
       "/no/such/one" + big5("資料夾不存在.")},
      {"location 2 missing",
       [&](TBackupForm& f) {
         f.backupPath->setChecked(true);
         f.path->setText(one);
         f.backupPath2->setChecked(true);
         f.path2->setText("/no/such/two");
       },
       "/no/such/two" + big5("資料夾不存在.")},
      {"same locations",
       [&](TBackupForm& f) {
         f.backupPath->setChecked(true);
         f.path->setText(one);
         f.backupPath2->setChecked(true);
         f.path2->setText(one);
       },
       big5("兩個備份位置不能相同.")},
      // Both are stored trimmed: compared as typed they would pass and then
      // name one folder twice.
      {"same locations but for a trailing blank",
       [&](TBackupForm& f) {
         f.backupPath->setChecked(true);
         f.path->setText(one);
         f.backupPath2->setChecked(true);
         f.path2->setText(one + " ");
       },
       big5("兩個備份位置不能相同.")},
      {"hour not a number", [](TBackupForm& f) { f.hour->setText("x1"); }, "'x1' is not a valid integer value"},
      {"hour 128", [](TBackupForm& f) { f.hour->setText("128"); }, big5("每小時必須小過128.")},
      {"hourly without exit",
       [](TBackupForm& f) {
         f.everyhour->setChecked(true);
         f.hour->setText("0");
       },
       big5("如選擇每小時, 必須選擇每次離開")},
      {"hourly with hour 0",
       [](TBackupForm& f) {
         f.everyhour->setChecked(true);
         f.everytime->setChecked(true);
         f.hour->setText("0");
       },
       big5("每小時必須輸入-127.")},
  };
  // This form stores the defaults, which every refused case must leave unchanged.
  makeForm();
  for (const auto& c : cases) {
    auto form = makeForm();
    c.set(*form);
    ScriptedResponder responder;
    // Escape starts the close and Return dismisses the message. The form is then found still open
    // and forced shut with result 2, which saves nothing.
    responder.add([](Form& f) {
      forms::pressKey(&f, Qt::Key_Escape);  // closes the form: the check runs
    });
    responder.answerWithKey(Qt::Key_Return);  // the message
    responder.add([](Form& f) {
      EXPECT_TRUE(f.inModalLoop());  // still open
      f.forceModalResult(2);
    });
    form->showModal();
    ASSERT_GE(responder.shown().size(), 2u) << c.name;
    EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{c.expectedMessage}) << c.name;
    // Every scripted answer was used.
    EXPECT_EQ(responder.unanswered(), 0) << c.name;
    BackupRecord record = stored();
    EXPECT_FALSE(record.backupPath) << c.name;
    EXPECT_FALSE(record.everyhour) << c.name;
    EXPECT_EQ(record.hour, 1) << c.name;
  }

  auto form = makeForm();
  form->everytime->setChecked(true);
  form->everyday->setChecked(false);
  form->totalBackup->setPosition(12);
  form->backupPath->setChecked(true);
  // Blanks around the first path are trimmed before it is stored.
  form->path->setText("  " + one + " ");
  form->backupPath2->setChecked(true);
  form->path2->setText(two);
  form->everyhour->setChecked(true);
  form->hour->setText("5");
  form->backupTime->setText("21:19");
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Escape);
  form->showModal();
  EXPECT_EQ(responder.shown().size(), 1u);
  BackupRecord record = stored();
  EXPECT_TRUE(record.everytime);
  EXPECT_FALSE(record.everyday);
  EXPECT_EQ(record.totalBackup, 12);
  EXPECT_TRUE(record.backupPath);
  EXPECT_TRUE(record.backupPath2);
  EXPECT_EQ(storedPaths(), std::make_pair(one, two));
  EXPECT_TRUE(record.everyhour);
  EXPECT_EQ(record.hour, 5);
  // 21:19 is kept in lastBackupDate on the fixture's day with second 59, and shown back as typed.
  EXPECT_EQ(record.lastBackupDate.asTime(), localTime(2026, 3, 10, 21, 19, 59));
  EXPECT_EQ(makeForm()->backupTime->text(), "21:19");
}

// F1 opens the form's page under help and then the server's page under server_help, both beneath
// the database's root.
TEST_F(BackupFormTest, HelpOpensTheBackupPagesThatExist) {
  fs::create_directories("help");
  fs::create_directories("server_help");
  writeFile("help/BackupForm.htm", "<html></html>");
  writeFile("server_help/backup.htm", "<html></html>");
  std::vector<std::string> opened;
  forms::setShellOpener([&opened](const QUrl& url) {
    opened.push_back(url.toLocalFile().toStdString());
    return true;
  });
  auto form = makeForm();
  ScriptedResponder responder;
  responder.add([](Form& f) {
    forms::pressKey(&f, Qt::Key_F1);
    f.forceModalResult(2);
  });
  form->showModal();
  // The opener is cleared so no later call records into this vector.
  forms::setShellOpener(nullptr);
  const std::string root = db.rootPath();
  EXPECT_EQ(opened, (std::vector<std::string>{root + "/help/BackupForm.htm", root + "/server_help/backup.htm"}));
}

// Without VARNEL_SHOTS the images go to the current folder. The automatic-backup panel is shown
// and raised for the second image.
TEST_F(BackupFormTest, Screenshots) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  std::string prefix = shots ? std::string(shots) + "/" : std::string();
  auto form = makeForm();
  form->backupPath->setChecked(true);
  form->path->setText("/srv/backup");
  form->show();
  EXPECT_TRUE(forms::renderToPng(*form, prefix + "server_backup.png"));
  form->autoBackupPanel->setVisible(true);
  form->autoBackupPanel->raise();
  EXPECT_TRUE(forms::renderToPng(*form, prefix + "server_backup_auto.png"));
  form->hide();
}

}  // namespace
}  // namespace varnel
