/*
 * Each method holds its object's mutex for the whole call, so a change and the listener call that
 * reports it never interleave with another change; readers get copies, never references into the
 * stored rows or lines.
 */
#include "server/operations/session_registry.h"

#include <algorithm>

#include "platform/big5_text.h"
#include "server/operations/log_text.h"

namespace varnel {

uint64_t SessionRegistry::add(int32_t employeeOid, const std::string& name, const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  SessionRow row;
  // Ids start at 1 and only grow, so 0 never names a session and a removed id is never handed out
  // again.
  row.sessionId = ++lastId;
  row.employeeOid = employeeOid;
  row.loginTime = logTimeText();
  row.name = name;
  row.peer = peer;
  open.push_back(row);
  // The count is taken after the push, so the first login reports 1.
  if (listener) listener(SessionEvent{SessionEvent::Added, row, int(open.size())});
  return row.sessionId;
}

bool SessionRegistry::remove(uint64_t sessionId) {
  std::lock_guard<std::mutex> lock(guard);
  auto found = std::find_if(open.begin(), open.end(), [&](const SessionRow& r) { return r.sessionId == sessionId; });
  if (found == open.end()) return false;
  // The row is copied before the erase because the event carries it.
  SessionRow row = *found;
  open.erase(found);
  if (listener) listener(SessionEvent{SessionEvent::Removed, row, int(open.size())});
  return true;
}

int SessionRegistry::removeEmployee(int32_t employeeOid) {
  std::lock_guard<std::mutex> lock(guard);
  int removed = 0;
  // erase returns the next row, so the loop steps past only the rows that stay; each removed row
  // gets its own event with the count after it.
  for (auto row = open.begin(); row != open.end();) {
    if (row->employeeOid != employeeOid) {
      ++row;
      continue;
    }
    SessionRow gone = *row;
    row = open.erase(row);
    removed++;
    if (listener) listener(SessionEvent{SessionEvent::Removed, gone, int(open.size())});
  }
  return removed;
}

bool SessionRegistry::isOpen(uint64_t sessionId) const {
  std::lock_guard<std::mutex> lock(guard);
  return std::any_of(open.begin(), open.end(), [&](const SessionRow& r) { return r.sessionId == sessionId; });
}

std::vector<SessionRow> SessionRegistry::rows() const {
  std::lock_guard<std::mutex> lock(guard);
  return open;
}

int SessionRegistry::count() const {
  std::lock_guard<std::mutex> lock(guard);
  return int(open.size());
}

// count() takes the lock itself, so the count may change before the text is shown.
std::string SessionRegistry::counterText() const { return big5("總登入: ") + std::to_string(count()); }

void SessionRegistry::setListener(Listener newListener) {
  std::lock_guard<std::mutex> lock(guard);
  listener = std::move(newListener);
}

void ServerLog::append(const std::string& line) {
  std::lock_guard<std::mutex> lock(guard);
  kept.push_back(line);
  // The 1001st line drops the oldest, so at most kKeptLines are kept.
  if (kept.size() > kKeptLines) kept.pop_front();
  if (listener) listener(line);
}

std::vector<std::string> ServerLog::lines() const {
  std::lock_guard<std::mutex> lock(guard);
  return {kept.begin(), kept.end()};
}

void ServerLog::setListener(Listener newListener) {
  std::lock_guard<std::mutex> lock(guard);
  listener = std::move(newListener);
}

}  // namespace varnel
