/*
 * Turns an error class, message and argument into a text and hands it to the installed writer, or
 * to standard error. It then throws a dbException for the classes that end a request. Query, open
 * and inverse-reference errors are written but not raised, so their caller goes on. The handler
 * from setErrorHandler runs first, even for classes that write nothing.
 */
#include <cstdio>
#include <string>

#include "engine286/database.h"
#include "platform/system_error_text.h"

std::atomic<dbDatabase::dbErrorTextWriter> dbDatabase::errorTextWriter{nullptr};

void dbDatabase::reportError(int errorClass, const char* message, int argument) {
  // Runs before any text is built, so a handler that throws prevents both the write and the
  // exception below.
  if (errorHandler != nullptr) errorHandler(errorClass, message, argument, errorHandlerContext);
  // A null message becomes empty, so the concatenations below never read a null pointer.
  const std::string msg = message ? message : "";
  std::string text;
  bool raises = true;
  switch (errorClass) {
    case QueryError:
      text = msg + " in position " + std::to_string(argument) + "\n";
      raises = false;
      break;
    case ArithmeticError:
      text = msg + "\n";
      break;
    case IndexOutOfRangeError:
      text = "Index " + std::to_string(argument) + " is out of range\n";
      break;
    case DatabaseOpenError:
      text = msg + "\n";
      raises = false;
      break;
    case FileError:
      text = msg + ": " + varnel::systemErrorText(argument) + "\n";
      break;
    case OutOfMemoryError:
      text = "Not enough memory: failed to allocate " + std::to_string(argument) + " bytes\n";
      break;
    case Deadlock:  // these three texts end without a line break
      text = "Deadlock is caused by upgrading shared locks to exclusive";
      break;
    case NullReferenceError:
      text = "Null object reference is accessed\n";
      break;
    case LockRevoked:
      text = "Lock is revoked by some other client";
      break;
    case FileLimitExceeded:
      // Returns with nothing written and no exception raised.
      return;
    case InconsistentInverseReference:
      text = msg + "\n";
      raises = false;
      break;
    case DatabaseReadOnly:
      text = "Attempt to modify readonly database";
      break;
    default:  // class 0 and anything unknown: nothing is written
      return;
  }
  // The writer is loaded once, so one swapped on another thread is never half-seen; null falls
  // back to standard error.
  if (dbErrorTextWriter writer = errorTextWriter.load()) {
    writer(errorClass, message, argument, text.c_str());
  } else {
    std::fputs(text.c_str(), stderr);
  }
  // The exception carries the caller's message, not the composed text.
  if (raises) throw dbException(errorClass, message, argument);
}

// Returns the previous handler so a caller can restore it; the previous context is not returned.
dbDatabase::dbErrorHandler dbDatabase::setErrorHandler(dbErrorHandler handler, void* context) {
  dbErrorHandler previous = errorHandler;
  errorHandler = handler;
  errorHandlerContext = context;
  return previous;
}
