#pragma once
// Long-running work on a user-interface thread lets the window system handle
// pending events between steps. The GUI installs its event pump for its own
// thread; on any other thread (a server worker) pumping does nothing.

#include <functional>

namespace varnel {

// Installs the pump for the calling thread (an empty function removes it).
void setMessagePump(std::function<void()> pump);

// Runs the pump when the calling thread installed one.
void pumpMessages();

}  // namespace varnel
