// The staff-message page reply as the client reads it: every row and
// colleague, or nothing at all.
#include <gtest/gtest.h>

#include "client/models/message_rules.h"
#include "client/requests/message_requests.h"
#include "platform/big5_text.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"

namespace varnel {
namespace {

// Wraps the writer's bytes as a Reply, the form readMessagePage reads.
Reply replyOf(const PayloadWriter& out) { return Reply(std::span<const char>(out.data(), out.size())); }

TEST(MessagePageTest, RowsAndColleaguesAreReadWhole) {
  PayloadWriter out;
  // The total of 7 is more than the two rows sent, and it is returned as given.
  out.putInt(7);
  writeRow(MessageRow{"12", 1000, "A", "B", "first\n"}, out);
  writeRow(MessageRow{"11", 900, "B", big5("所有").c_str(), "x"}, out);
  writeEndMarker(out);
  // The colleagues follow the messages' end marker and need an end marker of their own.
  writeRow(OnlineRow{"3", "A"}, out);
  writeRow(OnlineRow{"4", "B"}, out);
  writeEndMarker(out);
  std::optional<MessagePage> page = readMessagePage(replyOf(out));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 7);
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].oid, 12);
  EXPECT_EQ(page->rows[0].transDate, 1000);
  EXPECT_EQ(page->rows[0].firstLine, "first\n");
  EXPECT_EQ(page->rows[1].toName, big5("所有"));
  ASSERT_EQ(page->online.size(), 2u);
  // Passing 3 leaves out the colleague whose object id is 3, so only B remains.
  std::vector<MessagePage::Online> others = onlineColleagues(page->online, 3);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].name, "B");
}

TEST(MessagePageTest, AnEmployeeTheServerLacksGetsAnEmptyPage) {
  PayloadWriter out;
  // A bare total of 0 with no markers still reads as an empty page, not a failure.
  out.putInt(0);
  std::optional<MessagePage> page = readMessagePage(replyOf(out));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_TRUE(page->online.empty());
}

TEST(MessagePageTest, RepliesThatDoNotReadAreNoPage) {
  PayloadWriter negative;
  negative.putInt(-2);
  PayloadWriter cut;  // a row without its end marker
  cut.putInt(1);
  writeRow(MessageRow{"12", 1000, "A", "B", "x"}, cut);
  PayloadWriter noColleagues;  // rows end, the colleagues never do
  noColleagues.putInt(1);
  writeEndMarker(noColleagues);
  writeRow(OnlineRow{"3", "A"}, noColleagues);
  PayloadWriter extra;
  extra.putInt(0);
  writeEndMarker(extra);
  writeEndMarker(extra);
  // Trailing bytes after both markers make the reply unreadable, the same as a cut reply.
  extra.putInt(5);
  // Each of the four replies must give no page at all.
  for (const PayloadWriter* out : {&negative, &cut, &noColleagues, &extra}) {
    EXPECT_FALSE(readMessagePage(replyOf(*out)));
  }
}

}  // namespace
}  // namespace varnel
