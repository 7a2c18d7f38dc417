#pragma once
// The window thread's transaction around a short piece of database work: it
// is rolled back unless committed, so an exception never leaves the exclusive
// lock held while a message waits for a person and every request waits too.

#include <cerrno>

#include "engine286/tarvo_database.h"

namespace varnel {

class WindowTransaction {
 public:
  explicit WindowTransaction(tarvoDatabase& db) : db_(db) {}
  ~WindowTransaction() {
    if (!committed_) db_.rollback();
  }
  WindowTransaction(const WindowTransaction&) = delete;
  WindowTransaction& operator=(const WindowTransaction&) = delete;

  // Durable on return, together with the requests of the batch it joins.
  // A batch dropped for want of room raises dbOutOfSpace, as the request
  // handlers meet it, so that the operator is told the same cause.
  void commit() {
    switch (db_.waitForBatch(db_.softCommit())) {
      case dbDatabase::dbBatchDurable:
        committed_ = true;
        return;
      case dbDatabase::dbBatchOutOfSpace:
        throw dbOutOfSpace(dbDatabase::FileError, "Failed to extend file", ENOSPC);
      default:
        throw dbException(dbDatabase::FileError, "Failed to commit");
    }
  }

 private:
  tarvoDatabase& db_;       // borrowed, attached on this thread
  bool committed_ = false;  // commit() ran
};

}  // namespace varnel
