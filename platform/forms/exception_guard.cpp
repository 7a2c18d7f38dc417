/*
 * Turns any exception that escapes a UI handler into a shown message: runGuarded catches it, and
 * handleBoundaryException gets the Big5 text through exceptionMessage, runs the registered
 * clean-ups, then hands the text to showLayerMessage. The display, the program's own exception
 * text and the clean-up list live in function-local statics shared by every caller. Ids come from
 * one counter. The programs install the display and the text at start.
 */
#include "platform/forms/exception_guard.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/big5_text.h"
#include "platform/forms/plain_message_form.h"

namespace varnel::forms {
namespace {

struct Cleanup {
  int id;
  std::function<void()> run;
};

// UI-thread state: the guard only runs on the thread that runs the event loop.
ExceptionDisplay& display() {
  static ExceptionDisplay instance;
  return instance;
}

ExceptionText& ownText() {
  static ExceptionText instance;
  return instance;
}

std::vector<Cleanup>& cleanups() {
  static std::vector<Cleanup> instance;
  return instance;
}

// Grows by one per registration, so an id removed earlier is not handed out again.
int nextCleanupId = 1;

// A Big5 message as a terminal shows it (UTF-8), for the last resort of the
// standard error stream.
std::string forTerminal(const std::string& big5Message) {
  // A message that has no UTF-8 form is written as its raw bytes rather than lost.
  try {
    return big5ToUtf8(big5Message);
  } catch (...) {
    return big5Message;
  }
}

}  // namespace

std::string exceptionMessage(const std::exception_ptr& error) {
  // An empty result or a throwing text function falls back to what() or the fixed text below.
  if (ownText()) {
    try {
      std::string text = ownText()(error);
      if (!text.empty()) return text;
    } catch (...) {
      // the default text below
    }
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

void setExceptionText(ExceptionText text) { ownText() = std::move(text); }

void setExceptionDisplay(ExceptionDisplay newDisplay) { display() = std::move(newDisplay); }

int addBoundaryCleanup(std::function<void()> cleanup) {
  int id = nextCleanupId++;
  cleanups().push_back({id, std::move(cleanup)});
  return id;
}

// An id that is not in the list, or one already removed, changes nothing.
void removeBoundaryCleanup(int id) {
  auto& list = cleanups();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == id) {
      list.erase(it);
      return;
    }
  }
}

void handleBoundaryException(const std::exception_ptr& error) noexcept {
  std::string message = exceptionMessage(error);
  // A copy: a clean-up may add or remove clean-ups.
  std::vector<Cleanup> toRun = cleanups();
  for (auto& cleanup : toRun) {
    try {
      // A failing clean-up is reported on stderr, and the remaining ones still run.
      cleanup.run();
    } catch (...) {
      std::fprintf(stderr, "例外之後的清理失敗: %s\n", forTerminal(exceptionMessage(std::current_exception())).c_str());
    }
  }
  showLayerMessage(message);
}

void showLayerMessage(const std::string& big5Message) noexcept {
  try {
    if (display()) {
      display()(big5Message);
    } else {
      showPlainMessage(big5Message);
    }
  } catch (...) {
    // If the installed display itself throws, the message still reaches stderr.
    std::fprintf(stderr, "%s\n", forTerminal(big5Message).c_str());
  }
}

void runGuarded(const std::function<void()>& handler) noexcept {
  // An empty handler does nothing.
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    handleBoundaryException(std::current_exception());
  }
}

}  // namespace varnel::forms
