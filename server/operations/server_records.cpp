#include "server/operations/server_records.h"

#include <memory>

#include "records/record_tables.h"
#include "server/dispatch/exception_log.h"

dbFieldDescriptor* ServerSetup::describe() {
  return dbFieldList({
      DB_FIELD(ServerSetup, port),
      DB_FIELD(ServerSetup, autoStart),
      DB_FIELD(ServerSetup, maxCount),
      DB_FIELD(ServerSetup, maxClient),
  });
}

dbFieldDescriptor* BackupRecord::describe() {
  return dbFieldList({
      DB_FIELD(BackupRecord, lastBackupDate),
      DB_FIELD(BackupRecord, everytime),
      DB_FIELD(BackupRecord, everyday),
      DB_FIELD(BackupRecord, lastBackup),
      DB_FIELD(BackupRecord, totalBackup),
      DB_FIELD(BackupRecord, path),
      DB_FIELD(BackupRecord, path2),
      DB_FIELD(BackupRecord, backupPath),
      DB_FIELD(BackupRecord, backupPath2),
      DB_FIELD(BackupRecord, everyhour),
      DB_FIELD(BackupRecord, hour),
      DB_FIELD(BackupRecord, isEveryTime),
  });
}

namespace {

// The two descriptors live from the first registration to the end of the
// program. Registered in the order of kServerTableOrder, after the record
// tables.
struct ServerTables {
  ServerTables() {
    registerRecordTables();
    exceptionLogTable();
    setup = std::make_unique<dbTableDescriptor>(ServerSetup::dbTableName, nullptr, sizeof(ServerSetup),
                                                &ServerSetup::describe);
    backup = std::make_unique<dbTableDescriptor>(BackupRecord::dbTableName, nullptr, sizeof(BackupRecord),
                                                 &BackupRecord::describe);
  }
  ~ServerTables() {
    backup.reset();  // newest first, as the registration list is linked
    setup.reset();
  }
  std::unique_ptr<dbTableDescriptor> setup;
  std::unique_ptr<dbTableDescriptor> backup;
};

}  // namespace

void registerServerTables() { static ServerTables tables; }
