#pragma once
// What one employee keeps stored as staff messages: at most a number of
// messages and of message bytes per sender (ServerOperations::
// messagesPerSender and messageBytesPerSender; 2,000 and 16 MiB unless the
// operator sets others), so no one who may log in can fill the database file
// with messages. A new message, or a change that makes one longer, that would
// pass either bound is refused with a message saying so; deleting one's own
// messages frees the room again, and so does the midnight purge of old ones.
//
// The messages are counted where they are stored, at each request: no tally
// kept beside the file can drift from it through a rollback, a purge or a
// restore.
//
// REQUIRES: the exclusive database lock is held.

#include <cstdint>
#include <string>

namespace varnel {

struct MessageBudget {
  int64_t count = 0;  // messages one sender may keep (0: no bound)
  int64_t bytes = 0;  // bytes of their texts together (0: no bound)
};

// What the sender keeps stored now.
struct StoredMessages {
  int64_t count = 0;
  int64_t bytes = 0;
};
StoredMessages storedMessagesOf(int32_t sender);

// Whether the sender's messages stay within the budget once `addedMessages`
// more are stored and their texts grow by `addedBytes` (negative: shrink).
// What does not grow always passes.
bool withinMessageBudget(int32_t sender, const MessageBudget& budget, int64_t addedMessages, int64_t addedBytes);

// "你已儲存的訊息已達上限 (最多 2,000 則, 共 16 MB), 請先刪除自己的舊訊息." (Big5)
std::string messageBudgetRefusal(const MessageBudget& budget);

}  // namespace varnel
