#pragma once
// The server's own settings records: ServerSetup (listener and list settings)
// and BackupRecord (the automatic backups). One record of each lives in the
// database; start-up creates them on the first run.
//
// registerServerTables() registers every table the server opens, in the one
// order its database file has: the record tables (kRecordTableOrder in
// records/record_tables.h), then the server's own (kServerTableOrder): the
// dispatch loop's exception log and these two. Call it before the database
// is opened.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine286/class.h"

// The server's tables, registered right after the record tables in this
// order. Stored files depend on it: this order must never change.
inline constexpr std::array<std::string_view, 3> kServerTableOrder = {"TarvoException", "ServerSetup", "BackupRecord"};

struct ServerSetup {
  int32_t port = 8001;      // TCP port of the listener
  bool autoStart = true;    // start the listener during start-up
  int32_t maxCount = 25;    // rows per page of the paged list request
  int32_t maxClient = 2;    // worker threads and connection slots

  static constexpr const char* dbTableName = "ServerSetup";
  static dbFieldDescriptor* describe();
};

struct BackupRecord {
  dbDateTime lastBackupDate;    // date of the last daily backup; its time of day is the backup time
  bool everytime = false;       // back up on program exit
  bool everyday = true;         // back up once per calendar day
  int8_t lastBackup = 0;        // rotation number of the next archive
  int8_t totalBackup = 7;       // rotating archive names per location, 1 to 127
  const char* path = "";        // location 1 (a folder), trimmed
  const char* path2 = "";       // location 2, trimmed
  bool backupPath = false;      // location 1 in use
  bool backupPath2 = false;     // location 2 in use
  bool everyhour = false;       // kept and validated; nothing runs hourly
  int8_t hour = 1;
  bool isEveryTime = false;     // the last automatic backup was an exit backup

  static constexpr const char* dbTableName = "BackupRecord";
  static dbFieldDescriptor* describe();
};

void registerServerTables();
