/*
 * Runs the backup window over the single BackupRecord row: the constructor loads the row into the
 * controls, or inserts defaults, and a successful close validates the controls and writes them
 * back. Automatic backups read the row and update it in one short transaction before any archive
 * is written, then pass each target folder to writeArchive, which commits, locks and copies the
 * database through BackupFile1. A manual backup asks for a file and lets BackupFile1 ask for the
 * next volume. A restore runs prepareRestore while the database still serves, then closes it,
 * swaps the file, reports the result and calls onEndProgram.
 */
#include "server/backup_form.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"
#include "platform/number_format.h"
#include "server/backup_time.h"
#include "server/folder_select_form.h"
#include "server/database_replacement.h"
#include "server/restore_check.h"
#include "server/operations/backup_location.h"
#include "server/operations/server_records.h"
#include "server/operations/stored_space.h"
#include "server/operations/unwritable_file.h"
#include "server/server_dialogs.h"
#include "server/window_transaction.h"

namespace varnel {
namespace {

using forms::Button;
using forms::CheckBox;
using forms::Edit;
using forms::Label;

// An empty path counts as missing, and the error_code overload turns a filesystem error into false
// instead of an exception.
bool folderExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// With an error_code, a failure to stat the file also gives false.
bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Why an automatic backup stopped, as the operator reads the database's
// faults everywhere else.
std::string backupFaultText(const std::exception_ptr& error) {
  // Rethrowing is the only way to test the stored exception's type; every other type falls through
  // the empty catch to the generic message.
  try {
    std::rethrow_exception(error);
  } catch (const dbOutOfSpace&) {
    return big5(kNoSpaceText);
  } catch (const dbFileUnwritable&) {
    return big5(kFileUnwritableText);
  } catch (...) {
  }
  return forms::exceptionMessage(error);
}

// Shared by the save and open dialogs, so both offer only .tbf archives and start from the same
// folder and name.
forms::FileDialogRequest archiveDialogRequest(const std::string& title, const std::string& initialDir,
                                              const std::string& fileName) {
  forms::FileDialogRequest request;
  request.title = title;
  request.filter = big5("備份檔案 (*.tbf)");
  request.defaultSuffix = "tbf";
  request.initialDir = initialDir;
  request.fileName = fileName;
  return request;
}

}  // namespace

TBackupForm::TBackupForm(QWidget* owner, tarvoDatabase& db) : Form(owner), db_(db) {
  // The controls must exist before loadOrCreateSettings writes the stored values into them.
  buildControls();
  loadOrCreateSettings();
  BackupFile1.OnProgress = [this](const std::string&, int percent) { BackupFile1Progress(percent); };
  fileMoves = systemFileMoves();
  onEndProgram = [](int exitCode) {
    // _exit skips the stdio flush that a normal exit would do, so every open output stream is
    // flushed here first.
    std::fflush(nullptr);
    _exit(exitCode);
  };
  onClose = [this](forms::CloseAction& action) { FormClose(action); };
}

TBackupForm::~TBackupForm() = default;

void TBackupForm::buildControls() {
  setCaption(big5("備份"));
  setClientSize(560, 430, true);
  setFontHeight(16);
  setPlacement(forms::Placement::screenCenter);

  GroupBox4 = new forms::GroupBox(this);
  GroupBox4->setBounds(16, 10, 528, 160);
  GroupBox4->setCaption(big5("自動備份"));

  everytime = new CheckBox(GroupBox4);
  everytime->setBounds(16, 30, 110, 28);
  everytime->setCaption(big5("每次離開"));
  everyday = new CheckBox(GroupBox4);
  everyday->setBounds(136, 30, 90, 28);
  everyday->setCaption(big5("每日"));
  everyday->setChecked(true);

  Label24 = new Label(GroupBox4);
  Label24->setBounds(300, 30, 90, 28);
  Label24->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label24->setCaption(big5("保留數目:"));
  totalBackup = new forms::UpDown(GroupBox4);
  totalBackup->setBounds(396, 30, 80, 28);
  // The upper bound of 127 keeps the value inside the int8_t that totalBackup is stored as.
  totalBackup->setRange(1, 127);
  totalBackup->setPosition(7);
  // The spin box shows its own number; the edit of the old layout stays as a
  // hidden mirror for code that reads it.
  remainEdit = new Edit(GroupBox4);
  remainEdit->setReadOnly(true);
  remainEdit->setVisible(false);
  remainEdit->setText("7");
  // Keeps the hidden edit equal to the spin box on every change, so code that reads remainEdit
  // sees the same number.
  QObject::connect(totalBackup, &QSpinBox::valueChanged, remainEdit,
                   [this](int value) { remainEdit->setText(std::to_string(value)); });

  auto locationRow = [this](int top, const char* caption, CheckBox*& check, Edit*& edit, Button*& button) {
    check = new CheckBox(GroupBox4);
    check->setBounds(16, top, 120, 28);
    check->setCaption(big5(caption));
    edit = new Edit(GroupBox4);
    edit->setBounds(140, top, 320, 28);
    button = new Button(GroupBox4);
    button->setBounds(466, top, 46, 28);
    button->setCaption("...");
    button->setToolTip(QString::fromUtf8("設定Excel檔"));
    // Each row's button captures its own edit, so the first button fills path and the second fills
    // path2.
    Edit* target = edit;
    button->onClick = [this, target] { pathButtonClick(target); };
  };
  locationRow(72, "備份位置一:", backupPath, path, pathButton);
  locationRow(112, "備份位置二:", backupPath2, path2, path2Button);

  timePanel = new forms::Panel(this);
  timePanel->setBounds(16, 174, 260, 36);
  auto* timeLabel = new Label(timePanel);
  timeLabel->setBounds(4, 4, 90, 28);
  timeLabel->setCaption(big5("備份時間:"));
  backupTime = new Edit(timePanel);
  backupTime->setBounds(100, 4, 80, 28);
  backupTime->setText("00:00");
  // Hidden, but its edit is still loaded and saved, so the stored backup time goes through this
  // control.
  timePanel->setVisible(false);

  hourPanel = new forms::Panel(this);
  hourPanel->setBounds(284, 174, 260, 36);
  everyhour = new CheckBox(hourPanel);
  everyhour->setBounds(4, 4, 70, 28);
  everyhour->setCaption(big5("定時"));
  auto* hourLabel = new Label(hourPanel);
  hourLabel->setBounds(80, 4, 70, 28);
  hourLabel->setCaption(big5("每小時:"));
  hour = new Edit(hourPanel);
  hour->setBounds(156, 4, 60, 28);
  hour->setText("1");
  hourPanel->setVisible(false);

  Label1 = new Label(this);
  Label1->setBounds(16, 182, 528, 58);
  Label1->setWordWrap(true);
  Label1->setCaption(
      big5("如果選擇兩個備份位置, 自動備份會建立兩份備份檔在兩個位置. 如果兩個都不選擇, 自動備份會在資料庫位置建立一份備份."));

  backup = new Button(this);
  backup->setBounds(16, 256, 250, 46);
  backup->setCaption(big5("執行備份"));
  backup->onClick = [this] { backupClick(); };
  restore = new Button(this);
  restore->setBounds(282, 256, 262, 46);
  restore->setCaption(big5("執行修復 (會取代現有資料庫)"));
  restore->onClick = [this] { restoreClick(); };

  auto& actions = actionList();
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });
  NoAction = actions.add(big5("關閉 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  helpButton = new Button(this);
  helpButton->setBounds(16, 330, 130, 42);
  helpButton->bindAction(helpAction);
  NoButton = new Button(this);
  NoButton->setBounds(414, 330, 130, 42);
  NoButton->bindAction(NoAction);

  ProgressBar1 = new forms::ProgressBar(this);
  ProgressBar1->setBounds(0, 404, 560, 26);
  ProgressBar1->setVisible(false);

  // Covers the client area from 0 to 404, which leaves the progress bar at 404 to 430 visible
  // below it during an automatic backup.
  autoBackupPanel = new forms::Panel(this);
  autoBackupPanel->setBounds(0, 0, 560, 404);
  auto* busyText = new Label(autoBackupPanel);
  busyText->setBounds(0, 0, 560, 404);
  busyText->setAlignment(Qt::AlignCenter);
  busyText->setFontHeight(26);
  busyText->setCaption(big5("資料庫備份中，請稍後.... "));
  autoBackupPanel->setAutoFillBackground(true);
  autoBackupPanel->setVisible(false);

  setTabOrder({everytime, everyday, totalBackup, backupPath, path, pathButton, backupPath2, path2, path2Button,
               backup, restore, helpButton, NoButton});
}

std::string TBackupForm::databaseFile() const { return db_.rootPath() + "/" + db_.dbName() + ".tvo"; }

void TBackupForm::loadOrCreateSettings() {
  WindowTransaction transaction(db_);
  dbCursor<BackupRecord> settings;
  // Only the first row is used; an empty table means first use.
  if (settings.selectAll() > 0) {
    const BackupRecord& record = *settings.get();
    everytime->setChecked(record.everytime);
    everyday->setChecked(record.everyday);
    everyhour->setChecked(record.everyhour);
    hour->setText(std::to_string(record.hour));
    totalBackup->setPosition(record.totalBackup);
    path->setText(record.path);
    path2->setText(record.path2);
    backupTime->setText(timeOfDayText(record.lastBackupDate));
    backupPath->setChecked(record.backupPath);
    backupPath2->setChecked(record.backupPath2);
  } else {
    totalBackup->setPosition(defaultTotalBackup(db_.rootPath()));
    BackupRecord defaults;
    // The first date is today's midnight, so the check in runAutomaticBackup finds today already
    // done, and the first daily backup comes on the next calendar day.
    defaults.lastBackupDate = dbDateTime(localMidnight(forms::currentTime()));
    defaults.everytime = everytime->checked();
    defaults.everyday = everyday->checked();
    defaults.everyhour = everyhour->checked();
    defaults.totalBackup = static_cast<int8_t>(totalBackup->position());
    insert(defaults);
  }
  transaction.commit();
}

bool TBackupForm::dailyBackup() { return automaticBackup(false); }

bool TBackupForm::exitBackup() { return automaticBackup(true); }

bool TBackupForm::automaticBackup(bool onExit) {
  // Nobody waits for an automatic backup: whatever stops it is logged, and
  // the program goes on.
  bool due = false;
  // The result is due: false if the failure came before the backup was found due, true once its
  // number was taken, so the caller counts a failed but due backup as run.
  try {
    return runAutomaticBackup(onExit, due);
  } catch (...) {
    autoBackupPanel->setVisible(false);
    hide();
    if (onLog) onLog(big5("備份失敗. ") + backupFaultText(std::current_exception()));
  }
  return due;
}

bool TBackupForm::runAutomaticBackup(bool onExit, bool& due) {
  int number = 0;
  std::vector<std::string> folders;  // where this backup writes, in order
  {
    // Everything about the record is decided and saved in this transaction, before any archive is
    // written, so the new number and date persist even if every write fails.
    WindowTransaction transaction(db_);
    dbCursor<BackupRecord> settings(dbCursorForUpdate);
    if (settings.selectAll() == 0) {
      // Each early return still commits to end the transaction, although nothing was changed.
      transaction.commit();
      return false;
    }
    BackupRecord& record = *settings.get();
    // onExit selects the 每次離開 flag; otherwise the daily flag decides.
    if (!(onExit ? record.everytime : record.everyday)) {
      transaction.commit();
      return false;
    }
    time_t now = forms::currentTime();
    if (!onExit) {
      time_t today = localMidnight(now);
      // A record without a date has never backed up: its backup is due.
      if (record.lastBackupDate.isValid() && localMidnight(record.lastBackupDate.asTime()) == today) {
        transaction.commit();
        return false;
      }
      // The stored date carries the configured time of day, so that time is carried over onto
      // today's date before the record is saved.
      std::string backupTimeText = timeOfDayText(record.lastBackupDate);
      dbDateTime next(today);
      setTimeText(next, backupTimeText, now);
      record.lastBackupDate = next;
    }
    due = true;
    // Taken from the record before update(), so the changed number is stored with it.
    number = takeArchiveNumber(record);
    record.isEveryTime = onExit;
    folders = archiveFolders(record, db_.rootPath());
    settings.update();
    transaction.commit();
  }

  showAutoBackupPanel();
  std::string firstWritten;  // folder of the first archive in place
  // Only the first folder that succeeds is remembered; backupTo has already logged each failure.
  auto writeInto = [&](const std::string& folder) {
    if (backupTo(automaticArchiveName(folder, db_.dbName(), number, onExit)) && firstWritten.empty()) {
      firstWritten = folder;
    }
  };
  for (const std::string& folder : folders) writeInto(folder);
  // No location took it: the database's directory does.
  if (firstWritten.empty() && folders.back() != db_.rootPath()) writeInto(db_.rootPath());
  // Only a daily backup that put at least one archive in place reports its folder.
  if (!onExit && !firstWritten.empty() && onDailyArchiveWritten) onDailyArchiveWritten(firstWritten);
  autoBackupPanel->setVisible(false);
  hide();
  return true;
}

void TBackupForm::showAutoBackupPanel() {
  autoBackupPanel->setVisible(true);
  // raise() puts the panel above the controls that were created before it.
  autoBackupPanel->raise();
  show();
  // Paint once before the archive blocks this thread; no events are run, so
  // nothing else can start meanwhile.
  repaint();
}

bool TBackupForm::backupTo(const std::string& fileName) {
  // Nobody may be asked for a next volume while the lock is held unattended.
  BackupFile1.SetMaxSize(kLargestVolumeSize);
  BackupFile1.OnNeedDisk = nullptr;
  // The failure line takes its cause from BackupFile1.LastError after the write.
  bool written = writeArchive(fileName);
  if (!written && onLog) onLog(big5("備份失敗. ") + fileName + " " + BackupFile1.LastError());
  return written;
}

bool TBackupForm::writeArchive(const std::string& fileName) {
  WindowTransaction transaction(db_);
  // The commit comes first so the archive holds every committed change; the lock then keeps
  // requests from changing the file during the copy.
  db_.commit();
  db_.lock();
  db_.touchFile();
  ProgressBar1->setPosition(0);
  ProgressBar1->setVisible(true);
  bool written = BackupFile1.Backup(databaseFile(), fileName);
  ProgressBar1->setVisible(false);
  transaction.commit();
  return written;
}

void TBackupForm::backupClick() {
  // The dialog starts in the first location when it is ticked, otherwise in the second, whether or
  // not that one is ticked.
  std::string initialDir = trimBlanks(backupPath->checked() ? path->text() : path2->text());
  std::optional<std::string> fileName =
      forms::askSaveFileName(archiveDialogRequest(big5("請輸入備份檔案"), initialDir, db_.dbName()), this);
  if (!fileName) return;
  // The old file stays until the new archive is whole and renamed over it.
  if (fileExists(*fileName) && !AskYesNo(*fileName + big5("已存在, 取代它嗎?"), this)) return;
  bool written = false;
  {
    forms::BusyCursor busy;
    // The volume size is judged from where the file goes; the next-volume prompt is set only for
    // this manual run and cleared after it.
    BackupFile1.SetMaxSize(maxSizeForArchiveAt(*fileName));
    BackupFile1.OnNeedDisk = [this](int diskId, const std::string& volumeName) {
      return BackupFile1NeedDisk(diskId, volumeName);
    };
    // The busy cursor's scope ends before any message box is shown.
    written = writeArchive(*fileName);
    BackupFile1.OnNeedDisk = nullptr;
  }
  if (written) {
    ShowMessageBox(big5("備份完成."), this);
    return;
  }
  // The archive's reason names the file and the cause, in the operator's language.
  if (onLog) onLog(big5("備份失敗. ") + *fileName + " " + BackupFile1.LastError());
  ShowMessageBox(big5("備份失敗. ") + BackupFile1.LastError(), this);
}

bool TBackupForm::BackupFile1NeedDisk(int diskId, const std::string& volumeName) {
  TYesNoForm prompt(this);
  prompt.msg->setCaption(big5("請輸入磁碟片#") + std::to_string(diskId));
  prompt.NoAction->setCaption(big5("取消"));
  prompt.YesAction->setCaption(big5("確定"));
  // Any result other than 1 (確定) returns false, which ends the archive; a new volume gets its size
  // from its own location.
  if (prompt.showModal() != 1) return false;
  BackupFile1.SetMaxSize(maxSizeForArchiveAt(volumeName));
  return true;
}

void TBackupForm::BackupFile1Progress(int percent) { ProgressBar1->setPosition(percent); }

void TBackupForm::restoreClick() {
  std::string folder = trimBlanks(backupPath->checked() ? path->text() : path2->text());
  // With both locations blank, the open dialog starts in the database's folder.
  if (folder.empty()) folder = db_.rootPath();
  std::optional<std::string> archive =
      forms::askOpenFileName(archiveDialogRequest(std::string(), folder, db_.dbName()), this);
  if (!archive) return;
  if (!fileExists(*archive)) {
    ShowMessageBox(big5("檔案不存在."), this);
    return;
  }
  if (!AskWarning(big5("修復會取代現有的資料庫, 確定嗎?"), this, true)) return;

  const std::string target = databaseFile();
  const std::string kept = db_.rootPath() + "/" + keptDatabaseFileName(db_.dbName());
  // The archive is read through, extracted beside the database and the new
  // file opened apart while the database still serves: anything the program
  // could not serve is refused here, and nothing has been given up for it.
  std::string extracted;
  // An empty refusal means the extracted file is ready and its name is in extracted.
  const std::string refusal = prepareRestore(*archive, target, kept, extracted);
  if (!refusal.empty()) {
    // The log speaks the program's language: the refusal names the cause.
    if (onLog) onLog(big5("修復失敗. ") + *archive + " " + refusal);
    ShowMessageBox(big5("修復失敗. ") + refusal, this);
    return;
  }

  ReplacementOutcome outcome;
  {
    forms::BusyCursor busy;
    // No request may run while the file is replaced: the workers go first,
    // then the database closes, then the checked file takes its place and
    // the replaced one is kept.
    if (onCloseServer) {
      onCloseServer();
    } else {
      db_.close();
    }
    // fileMoves is injected, so the renames can be made to fail one at a time.
    outcome = replaceDatabaseFile(target, extracted, kept, fileMoves);
  }
  // The place the replacement reports wins over the planned kept path.
  const std::string keptText = big5("被取代的資料庫保留為 ") + (outcome.keptAt.empty() ? kept : outcome.keptAt) + ".";
  if (outcome.replaced && outcome.problem.empty()) {
    if (onLog) onLog(big5("修復完成. ") + *archive + " " + keptText);
    ShowMessageBox(big5("修復完成. 請重新執行程式. ") + keptText, this);
  } else {
    // The kept path is added only when the file was actually replaced; otherwise the problem is
    // the whole reason.
    const std::string reason = outcome.replaced ? outcome.problem + " " + keptText : outcome.problem;
    if (onLog) onLog(big5("修復失敗. ") + *archive + " " + reason);
    // Without a database file the text says what to do before starting again.
    ShowMessageBox(big5("修復失敗. ") + reason + (outcome.databaseMissing ? "" : big5(" 請重新執行程式.")), this);
  }
  // Reached on both outcomes, because the database has already been closed either way.
  onEndProgram(0);
}

std::string TBackupForm::prepareRestore(const std::string& archive, const std::string& target,
                                        const std::string& kept, std::string& extracted) {
  forms::BusyCursor busy;
  // Only the first refusal counts: each later step runs only while refusal is still empty.
  BackupFile1.SetMaxSize(0);
  BackupFile1.OnNeedDisk = nullptr;
  ProgressBar1->setPosition(0);
  ProgressBar1->setVisible(true);
  std::string refusal;
  TBackupContents contents;
  if (!BackupFile1.Inspect(archive, restoreSizeLimit(), restoreHeadBytes(), contents)) {
    refusal = unreadableArchiveRefusal(BackupFile1.LastSystemError());
  } else {
    // Checked against the name the database file must have and the free space where it will be
    // written.
    refusal = restoreRefusal(contents, db_.dbName() + ".tvo", freeSpaceAt(target));
  }
  if (refusal.empty()) refusal = keptFileRefusal(kept);
  // Never more than the bytes that were checked.
  if (refusal.empty()) {
    ProgressBar1->setPosition(0);
    // Extraction is capped at contents.size, the size Inspect found.
    if (!BackupFile1.Extract(archive, target, contents.size, extracted)) {
      // The text depends on whether writing the new file failed or reading the archive did.
      refusal = BackupFile1.LastFailureWasExtractedFile() ? extractionRefusal(BackupFile1.LastSystemError())
                                                           : unreadableArchiveRefusal(BackupFile1.LastSystemError());
    }
  }
  // The new file goes again unless it is to take the database's place,
  // however the check ends.
  struct RemovedUnlessReady {
    std::string& file;
    bool ready = false;
    ~RemovedUnlessReady() {
      if (ready || file.empty()) return;
      std::error_code error;
      std::filesystem::remove(file, error);
      file.clear();
    }
  } extractedFile{extracted};
  if (refusal.empty()) refusal = extractedDatabaseRefusal(extracted, db_.dbName());
  extractedFile.ready = refusal.empty();
  ProgressBar1->setVisible(false);
  return refusal;
}

void TBackupForm::helpActionExecute() {
  const std::string& root = db_.rootPath();
  // All three pages are opened, one after another.
  for (const char* page : {"/help/BackupForm.htm", "/help/install.htm", "/server_help/backup.htm"}) {
    forms::shellOpenFile(root + page);
  }
}

void TBackupForm::pathButtonClick(Edit* target) {
  TFolderSelectForm chooser(this);
  chooser.setStartFolder(trimBlanks(target->text()));
  // The edit changes only when the chooser returns 1.
  if (chooser.showModal() == 1) target->setText(chooser.chosenFolder());
}

bool TBackupForm::validateSettings() {
  // Each check shows its message and returns false; the first failing check wins.
  auto refuse = [this](const std::string& message, QWidget* focus) {
    ShowMessageBox(message, this);
    if (focus) focus->setFocus();
    return false;
  };
  // The folders are stored trimmed, so they are looked for trimmed.
  if (backupPath->checked() && !folderExists(trimBlanks(path->text()))) {
    return refuse(path->text() + big5("資料夾不存在."), path);
  }
  if (backupPath2->checked() && !folderExists(trimBlanks(path2->text()))) {
    return refuse(path2->text() + big5("資料夾不存在."), path2);
  }
  if (backupPath->checked() && backupPath2->checked() && trimBlanks(path->text()) == trimBlanks(path2->text())) {
    return refuse(big5("兩個備份位置不能相同."), nullptr);
  }
  // Guards the int8_t cast in saveSettings, since 128 would not fit in a signed byte.
  if (totalBackup->position() >= 128) return refuse(big5("保留數目必須小過128."), nullptr);
  int32_t hours = 0;
  try {
    hours = parseDecimalInt(hour->text());
  } catch (const ConvertError& error) {
    return refuse(error.what(), hour);
  }
  // Only the upper bound is checked here; a negative value passes while everyhour is unticked, and
  // saveSettings clamps it, so -300 is stored as -128.
  if (hours >= 128) return refuse(big5("每小時必須小過128."), nullptr);
  if (everyhour->checked() && !everytime->checked()) return refuse(big5("如選擇每小時, 必須選擇每次離開"), nullptr);
  if (everyhour->checked() && hours <= 0) return refuse(big5("每小時必須輸入-127."), nullptr);
  return true;
}

void TBackupForm::saveSettings() {
  std::string firstPath = trimBlanks(path->text());
  std::string secondPath = trimBlanks(path2->text());
  // validateSettings has already parsed this text in FormClose, so the parse is expected to
  // succeed here.
  int32_t hours = parseDecimalInt(hour->text());
  WindowTransaction transaction(db_);
  dbCursor<BackupRecord> settings(dbCursorForUpdate);
  if (settings.selectAll() > 0) {
    BackupRecord& record = *settings.get();
    record.everytime = everytime->checked();
    record.everyday = everyday->checked();
    record.everyhour = everyhour->checked();
    record.totalBackup = static_cast<int8_t>(totalBackup->position());
    record.hour = static_cast<int8_t>(std::max<int32_t>(hours, -128));
    // The record borrows these strings; they are declared before the cursor and still alive when
    // update() runs.
    record.path = firstPath.c_str();
    record.path2 = secondPath.c_str();
    record.backupPath = backupPath->checked();
    record.backupPath2 = backupPath2->checked();
    // Writes the edited time of day into the stored date, which is where the daily backup reads it
    // back.
    setTimeText(record.lastBackupDate, backupTime->text(), forms::currentTime());
    settings.update();
  }
  transaction.commit();
}

void TBackupForm::FormClose(forms::CloseAction& action) {
  if (!validateSettings()) {
    // none keeps the form open, and nothing is saved until the values pass.
    action = forms::CloseAction::none;
    return;
  }
  saveSettings();
}

}  // namespace varnel
