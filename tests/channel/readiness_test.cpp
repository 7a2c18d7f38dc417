// One thread waits on several sockets at once; another wakes it.

#include "channel/readiness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "loopback.h"

namespace {

using varnel::test::makeLoopbackPair;

TEST(ReadinessWaiter, ReportsTheSocketsWithSomethingToReadAndEndsOnAWake) {
  auto quiet = makeLoopbackPair();
  auto talking = makeLoopbackPair();
  ReadinessWaiter waiter;
  const std::vector<int> handles = {quiet.server->get_handle(), talking.server->get_handle()};

  EXPECT_TRUE(waiter.wait(handles, 10).empty()) << "nothing yet: the time-out";
  ASSERT_TRUE(talking.client->write("x", 1));
  EXPECT_EQ(waiter.wait(handles, 10000), std::vector<int>{talking.server->get_handle()});
  quiet.client->close();
  EXPECT_EQ(waiter.wait({quiet.server->get_handle()}, 10000), std::vector<int>{quiet.server->get_handle()})
      << "a closed peer counts";

  // Watched for room to send, a socket with room in its buffer is ready at
  // once, after the readable ones.
  auto sending = makeLoopbackPair();
  EXPECT_EQ(waiter.wait({talking.server->get_handle()}, {sending.server->get_handle()}, 10000),
            (std::vector<int>{talking.server->get_handle(), sending.server->get_handle()}));

  // A wake from another thread ends a wait that has no limit; one that came
  // before the wait ends the next one.
  auto waiting = std::async(std::launch::async, [&] { return waiter.wait({}, -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  waiter.wake();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(waiting.get().empty());
  waiter.wake();
  auto next = std::async(std::launch::async, [&] { return waiter.wait({}, -1); });
  ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(next.get().empty());
}

}  // namespace
