/*
 * Logs each cut text once, keyed by field name and record oid.
 */
#include "server/operations/cut_text_log.h"

#include "platform/big5_text.h"
#include "server/operations/log_text.h"
#include "server/operations/session_registry.h"

namespace varnel {

void CutTextLog::note(const char* field, int32_t oid, size_t length, size_t bound) {
  std::string key = std::string(field) + " " + std::to_string(oid);
  {
    std::lock_guard<std::mutex> lock(guard);
    // The key is stored under the lock, which is released before the line is appended, so a repeat
    // returns without logging.
    if (!logged.insert(key).second) return;
  }
  log.append(logTimeText() + big5(" 過長的文字已截短送出: ") + field + " (oid " + std::to_string(oid) + ", " +
             std::to_string(length) + big5(" 位元組, 最多 ") + std::to_string(bound) + ")");
}

}  // namespace varnel
