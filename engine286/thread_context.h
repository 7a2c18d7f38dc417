#pragma once
// What the engine keeps for each thread that uses a database.

#include <cstdint>

// An intrusive ring node: a lone node links to itself. Cursors join their
// thread's cursor list through one of these.
struct dbL2List {
  dbL2List* next = this;
  dbL2List* prev = this;

  dbL2List() = default;
  dbL2List(const dbL2List&) = delete;
  dbL2List& operator=(const dbL2List&) = delete;

  bool isEmpty() const { return next == this; }
  // Links node right after this one; node must be alone.
  void link(dbL2List* node) {
    node->next = next;
    node->prev = this;
    next->prev = node;
    next = node;
  }
  void unlink() {
    next->prev = prev;
    prev->next = next;
    next = prev = this;
  }
};

// One per attached thread; created by dbDatabase::attach, owned by the database's
// list of contexts, found through the database's thread-local slot.
struct dbDatabaseThreadContext {
  bool readLocked = false;        // holds the database lock in shared mode
  bool writeLocked = false;       // holds it in exclusive mode
  uint32_t transactionTag = 0;    // transactionCounter when it last released its locks keeping changes
  dbL2List cursorList;            // the thread's cursors that hold a selection
  uint32_t ownerId = 0;           // unique within the process; the lock owner's identity
  bool sharedOnly = false;        // its request only reads: never the exclusive lock
  bool longReader = false;        // the shared lock it asks for may be held long (a report)
  bool heldAsLong = false;        // it holds the shared lock counted as a long reader
  // The tickets softCommit handed this thread (its first and newest) since it
  // last waited for its newest; 0 when none. Guarded by the database's
  // groupMutex: while held, their answers are kept.
  uint64_t heldFromTicket = 0;
  uint64_t heldToTicket = 0;
};

// Resets one cursor given its list node; the reset must take it off the list.
// The cursors layer installs its reset here (once, before any database opens);
// while none is installed a node is simply unlinked.
using dbCursorResetHook = void (*)(dbL2List* cursorLink);
extern dbCursorResetHook dbCursorReset;

// Resets every cursor in the list, leaving it empty.
void dbResetThreadCursors(dbL2List& cursorList);
