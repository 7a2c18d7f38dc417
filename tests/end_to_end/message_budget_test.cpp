// What one employee keeps stored as staff messages is bounded per sender (a
// count and a byte budget, set small here): the message that would pass
// either bound is refused with a message saying so, a colleague still sends,
// deleting one's own frees the room, and a flood leaves the file small.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

class MessageBudget : public RecordRequests {
 protected:
  MessageBudget() {
    adjustOptions = [](ServerStartOptions& o) {
      o.messagesPerSender = 3;
      o.messageBytesPerSender = 2048;
    };
  }

  // A new message to everybody.
  static Answer send(TestClient& client, const std::string& text) {
    EmpMsg m;
    // m.message borrows the caller's string; writeRecord reads it while text is still alive, so
    // the pointer stays valid for the whole request.
    m.message = text.c_str();
    PayloadWriter request;
    request.putText(kinds::kEmpMsg);
    writeRecord(m, request);
    return exchange(client, protocol::kInsert, request);
  }
  // Like send, but the oid of the message to change is written before the record, and the record
  // carries the given version.
  static Answer change(TestClient& client, int32_t oid, const std::string& text, int8_t version) {
    EmpMsg m;
    m.message = text.c_str();
    m.version = version;
    PayloadWriter request;
    request.putText(kinds::kEmpMsg);
    request.putInt(oid);
    writeRecord(m, request);
    return exchange(client, protocol::kUpdate, request);
  }
  // Builds the delete request directly in the client's buffer and returns the status int, which
  // the tests read as -1 when the delete is done.
  static int32_t remove(TestClient& client, int32_t oid, int32_t employee) {
    begin(client, "EmpMsg");
    client.c.putInt(oid);
    client.c.putInt(employee);
    EXPECT_TRUE(client.call(protocol::kDelete));
    return client.c.getInt();
  }

  // Counts the stored messages whose from reference has the sender's oid, read from the database
  // rather than through a request.
  int32_t messagesFrom(int32_t sender) {
    int32_t n = 0;
    inspect([&] {
      tarvoCursor<EmpMsg> cursor(dbCursorForUpdate);
      // A selectAll of 0 means no message is stored at all, so the count stays 0 without walking a
      // cursor that has no current record.
      if (cursor.selectAll() == 0) return;
      for (EmpMsg* m = cursor.get(); m != nullptr; m = cursor.next()) n += int32_t(m->from.getOid()) == sender;
    });
    return n;
  }

  // The exact refusal text, which quotes both bounds set in the constructor: 3 messages and 2 KB.
  const std::string refusal = big5("你已儲存的訊息已達上限 (最多 3 則, 共 2 KB), 請先刪除自己的舊訊息.");
};

TEST_F(MessageBudget, OneSenderIsRefusedAtItsBoundWhileAnotherStillSends) {
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1, 0);
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  std::unique_ptr<TestClient> otherClient = loggedIn("OTHER");
  // Kept so that one of LOW's own messages can be deleted later to free a slot.
  int32_t first = send(*lowClient, "one").first;
  EXPECT_GT(first, 0);
  EXPECT_GT(send(*lowClient, "two").first, 0);
  EXPECT_GT(send(*lowClient, "three").first, 0);
  // The fourth message passes the byte bound, since only 11 bytes are stored so far, but not the
  // count of three.
  Answer refused = send(*lowClient, "four");
  EXPECT_EQ(refused.first, -2);
  EXPECT_EQ(refused.text, refusal);
  EXPECT_EQ(messagesFrom(low), 3);

  EXPECT_GT(send(*otherClient, "still heard").first, 0) << "a colleague's budget is their own";
  EXPECT_EQ(messagesFrom(other), 1);

  // After the delete LOW has two messages, the next send makes three again, so "five" is refused
  // once more.
  EXPECT_EQ(remove(*lowClient, first, low), -1);
  EXPECT_GT(send(*lowClient, "four, once one is gone").first, 0) << "deleting one's own frees the room";
  EXPECT_EQ(send(*lowClient, "five").first, -2);
  EXPECT_EQ(messagesFrom(low), 3);
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(MessageBudget, TheByteBudgetHoldsForNewAndChangedMessages) {
  addEmployee("LOW", hashPassword("pw"), 1, 0);
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  EXPECT_GT(send(*lowClient, std::string(2000, 'a')).first, 0);
  // 2000 + 49 = 2049 bytes would pass the 2048-byte budget, so this send is refused, while 2000 +
  // 48 fits exactly.
  Answer refused = send(*lowClient, std::string(49, 'b'));
  EXPECT_EQ(refused.first, -2);
  EXPECT_EQ(refused.text, refusal);
  int32_t last = send(*lowClient, std::string(48, 'c')).first;
  EXPECT_GT(last, 0) << "2,048 bytes in all: the budget exactly";

  // A change counts the new length in place of the old one: 2000 + 49 is over the budget, and 2000
  // + 10 = 2010 is under it.
  Answer longer = change(*lowClient, last, std::string(49, 'c'), 0);
  EXPECT_EQ(longer.first, -2);
  EXPECT_EQ(longer.text, refusal);
  EXPECT_EQ(change(*lowClient, last, std::string(10, 'c'), 0).first, -1) << "a shorter text always passes";
}

// An employee with only the login right, on two connections, sends message
// after message of the longest length: only the budget's worth is stored.
class MessageFlood : public MessageBudget {
 protected:
  // Five messages of 32 KB are exactly 160 KB, so the count and the byte budget both stop the
  // flood at the fifth message.
  MessageFlood() {
    adjustOptions = [](ServerStartOptions& o) {
      o.messagesPerSender = 5;
      o.messageBytesPerSender = 160 * 1024;
    };
  }
};

TEST_F(MessageFlood, LeavesTheFileSmall) {
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1, 0);
  std::unique_ptr<TestClient> first = loggedIn("LOW");
  std::unique_ptr<TestClient> second = loggedIn("LOW");
  uint64_t sizeBefore = db().getHeader()->fileSize;
  const std::string memo(32 * 1024, 'm');
  int stored = 0;
  // Sending in turn on two connections of one employee shows the budget is kept per sender, not
  // per connection; every send after the fifth is refused.
  for (int i = 0; i < 200; i++) stored += send(i % 2 == 0 ? *first : *second, memo).first > 0;
  EXPECT_EQ(stored, 5);
  EXPECT_EQ(messagesFrom(low), 5);
  uint64_t sizeAfter = db().getHeader()->fileSize;
  // The file may grow by at most 1 MiB, far less than all 200 messages would take.
  EXPECT_LE(sizeAfter, sizeBefore + (uint64_t(1) << 20)) << "200 messages of 32 KB are 6.4 MB";
  EXPECT_GT(insertGoodsIn(a, {{p, 1}}), 0) << "documents are still stored";
}

}  // namespace
}  // namespace varnel::test
