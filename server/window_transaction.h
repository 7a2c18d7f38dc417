#pragma once
// The window thread's transaction around a short piece of database work: it
// is rolled back unless committed, so an exception never leaves the exclusive
// lock held while a message waits for a person and every request waits too.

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
  void commit() {
    if (!db_.commitDurably()) throw dbException(dbDatabase::FileError, "Failed to commit");
    committed_ = true;
  }

 private:
  tarvoDatabase& db_;       // borrowed, attached on this thread
  bool committed_ = false;  // commit() ran
};

}  // namespace varnel
