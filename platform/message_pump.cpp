/*
 * Holds each thread's own pump in thread-local storage, and pumping runs only the calling thread's
 * pump.
 */
#include "message_pump.h"

#include <utility>

namespace varnel {
namespace {
thread_local std::function<void()> threadPump;
}

void setMessagePump(std::function<void()> pump) { threadPump = std::move(pump); }

void pumpMessages() {
  if (threadPump) threadPump();
}

}  // namespace varnel
