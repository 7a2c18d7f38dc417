#include <cstdio>

#include "engine286/database.h"
#include "platform/system_error_text.h"

void dbDatabase::reportError(int errorClass, const char* message, int argument) {
  if (errorHandler != nullptr) errorHandler(errorClass, message, argument, errorHandlerContext);
  const char* msg = message ? message : "";
  switch (errorClass) {
    case QueryError:
      std::fprintf(stderr, "%s in position %d\n", msg, argument);
      return;
    case ArithmeticError:
      std::fprintf(stderr, "%s\n", msg);
      break;
    case IndexOutOfRangeError:
      std::fprintf(stderr, "Index %d is out of range\n", argument);
      break;
    case DatabaseOpenError:
      std::fprintf(stderr, "%s\n", msg);
      return;
    case FileError:
      std::fprintf(stderr, "%s: %s\n", msg, varnel::systemErrorText(argument).c_str());
      break;
    case OutOfMemoryError:
      std::fprintf(stderr, "Not enough memory: failed to allocate %d bytes\n", argument);
      break;
    case Deadlock:  // these three texts end without a line break
      std::fputs("Deadlock is caused by upgrading shared locks to exclusive", stderr);
      break;
    case NullReferenceError:
      std::fputs("Null object reference is accessed\n", stderr);
      break;
    case LockRevoked:
      std::fputs("Lock is revoked by some other client", stderr);
      break;
    case FileLimitExceeded:
      return;
    case InconsistentInverseReference:
      std::fprintf(stderr, "%s\n", msg);
      return;
    case DatabaseReadOnly:
      std::fputs("Attempt to modify readonly database", stderr);
      break;
    default:  // class 0 and anything unknown: nothing is written
      return;
  }
  throw dbException(errorClass, message, argument);
}

dbDatabase::dbErrorHandler dbDatabase::setErrorHandler(dbErrorHandler handler, void* context) {
  dbErrorHandler previous = errorHandler;
  errorHandler = handler;
  errorHandlerContext = context;
  return previous;
}
