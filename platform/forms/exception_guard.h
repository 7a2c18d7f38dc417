#pragma once
// The boundary between Qt's event loop and our handlers. Qt cannot carry an
// exception through its loop, so every handler the layer calls (actions, clicks,
// key hooks, timers, show and close events) runs inside runGuarded: an exception
// that escapes is shown to the user, the registered clean-ups run (the client
// empties its connection's half-written request, the server rolls back the
// window's transaction), and the program goes on.

#include <exception>
#include <functional>
#include <string>

namespace varnel::forms {

// Runs the handler; never lets an exception out.
void runGuarded(const std::function<void()>& handler) noexcept;

// The Big5 text shown for an exception: the program's own text for it
// (setExceptionText), else what() for std::exception (our ConvertError and
// dbException carry Big5 or ASCII), a fixed text otherwise.
std::string exceptionMessage(const std::exception_ptr& error);

// A program's own text for exceptions it knows by kind (an empty text leaves
// the exception to what()): the server names the database file's faults as
// its operator reads them everywhere else. Null: none.
using ExceptionText = std::function<std::string(const std::exception_ptr& error)>;
void setExceptionText(ExceptionText text);

// Shows an exception's message modally. Default: the layer's own plain box; the
// programs install their message box (ShowMessageBox).
using ExceptionDisplay = std::function<void(const std::string& big5Message)>;
void setExceptionDisplay(ExceptionDisplay display);

// Clean-ups run, in the order added, after an exception reached the boundary
// and BEFORE its message is shown: the message box runs a modal loop in which
// timers fire, and they must not find a half-written request.
// Returns an id for removeBoundaryCleanup.
int addBoundaryCleanup(std::function<void()> cleanup);
void removeBoundaryCleanup(int id);

// Shows a Big5 message through the installed display (the layer's own notices,
// e.g. a refused character).
void showLayerMessage(const std::string& big5Message) noexcept;

// What runGuarded does with a caught exception; for catch sites of our own
// (the application's notify, the program entry).
void handleBoundaryException(const std::exception_ptr& error) noexcept;

}  // namespace varnel::forms
