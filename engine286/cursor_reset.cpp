#include "engine286/thread_context.h"

dbCursorResetHook dbCursorReset = nullptr;

// Called whenever a thread's locks are released (commit, rollback, detach):
// after that no cursor of the thread keeps a selection.
void dbResetThreadCursors(dbL2List& cursorList) {
  while (!cursorList.isEmpty()) {
    dbL2List* node = cursorList.next;
    if (dbCursorReset != nullptr) dbCursorReset(node);
    if (cursorList.next == node) node->unlink();  // a reset that left it linked must not loop
  }
}
