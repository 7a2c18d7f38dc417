#pragma once
// The backup form ("備份"): the settings of the automatic backups in the one
// BackupRecord, the daily and exit backups the main window runs on a form it
// creates for them, and the manual backup and restore buttons.
//
// An archive is written while this thread holds the exclusive database lock,
// after a commit, so it holds a committed state and no request changes the
// file meanwhile. The archive component writes beside the target and renames
// only a whole archive into place, so a failed backup keeps the previous one;
// an automatic backup reports a failure through onLog and never waits for a
// person (no next-volume prompt while the lock is held).
//
// A restore first reads the archive through while the database still serves,
// extracts it beside the database (no larger than it was found, and only when
// its CRC and size check out) and opens the new file apart with every check
// the start-up runs. It refuses, with "修復失敗" and the reason, anything the
// program could not serve or could not put in place (server/restore_check.h);
// the database then stays open and the program goes on. Only a file that
// passed stops the listener and its workers and closes the database
// (onCloseServer), and takes the database file's place by rename, the
// replaced file kept beside it (server/database_replacement.h); then the
// program ends (onEndProgram), because the open database is gone. The boxes
// and the log say why a restore failed, and where the replaced file is.
//
// REQUIRES: created and used on the thread attached to the database.

#include <functional>
#include <string>

#include "platform/backup_archive.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "server/database_replacement.h"
#include "server/operations/backup_location.h"  // the naming and rotation rule

class tarvoDatabase;

namespace varnel {

class TBackupForm : public forms::Form {
 public:
  // Loads the settings, or stores the defaults on the first use.
  TBackupForm(QWidget* owner, tarvoDatabase& db);
  ~TBackupForm() override;

  // Once per calendar day: true when the day's backup was due (whether or not
  // an archive could be written).
  bool dailyBackup();
  // On program exit when "每次離開" is set: true when it was due.
  bool exitBackup();
  // One automatic archive; true when it is in place.
  bool backupTo(const std::string& fileName);

  void backupClick();
  void restoreClick();
  void helpActionExecute();

  // The database file: root path + "/" + name + ".tvo".
  std::string databaseFile() const;

  // The folder that now holds the newest daily archive (the first location
  // written), for the backup download.
  std::function<void(const std::string& folder)> onDailyArchiveWritten;
  // A line for the server's log (Big5): every backup that failed, with its
  // cause, and every restore's outcome.
  std::function<void(const std::string& big5Line)> onLog;
  // Stops the listener, joins its workers and closes the database before a
  // restore replaces the file. When absent the form closes the database.
  std::function<void()> onCloseServer;
  // Ends the program after a restore; the default ends the process at once
  // with that code (no exit backup, no about box).
  std::function<void(int exitCode)> onEndProgram;

  // How a restore moves the files once the database is closed; tests make
  // one of the moves fail.
  FileMoves fileMoves;

  forms::GroupBox* GroupBox4;
  forms::CheckBox* everytime;
  forms::CheckBox* everyday;
  forms::Label* Label24;
  forms::Edit* remainEdit;  // read-only, shows totalBackup
  forms::UpDown* totalBackup;
  forms::CheckBox* backupPath;
  forms::Edit* path;
  forms::Button* pathButton;
  forms::CheckBox* backupPath2;
  forms::Edit* path2;
  forms::Button* path2Button;
  forms::Panel* timePanel;  // hidden
  forms::Edit* backupTime;
  forms::Panel* hourPanel;  // hidden
  forms::CheckBox* everyhour;
  forms::Edit* hour;
  forms::Label* Label1;
  forms::Button* backup;
  forms::Button* restore;
  forms::Button* helpButton;
  forms::Button* NoButton;
  forms::Action* helpAction;
  forms::Action* NoAction;
  forms::ProgressBar* ProgressBar1;  // visible while an archive is written or read
  forms::Panel* autoBackupPanel;     // covers the form during an automatic backup
  TBackupFile BackupFile1;

 private:
  void buildControls();
  void loadOrCreateSettings();
  bool automaticBackup(bool onExit);
  // due: set once the backup was found due and its number taken.
  bool runAutomaticBackup(bool onExit, bool& due);
  bool writeAutomaticArchives(int number, bool onExit);
  bool writeArchive(const std::string& fileName);
  // Everything of a restore that leaves the served database alone: the
  // archive judged, extracted beside the database into a new file (named in
  // extracted) and that file opened apart. The refusal (Big5), or "" with
  // the file ready to take the database's place.
  std::string prepareRestore(const std::string& archive, const std::string& target, const std::string& kept,
                             std::string& extracted);
  void showAutoBackupPanel();
  bool BackupFile1NeedDisk(int diskId, const std::string& volumeName);
  void BackupFile1Progress(int percent);
  void pathButtonClick(forms::Edit* target);
  // The close-time checks; false (message shown, focus moved) keeps the form open.
  bool validateSettings();
  void saveSettings();
  void FormClose(forms::CloseAction& action);

  tarvoDatabase& db_;  // borrowed; open and attached on this thread
};


}  // namespace varnel
