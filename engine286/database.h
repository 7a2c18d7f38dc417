#pragma once
// The database object. For now it carries error reporting only; opening,
// transactions and tables extend this same class.

#include "engine286/exception.h"

class dbDatabase {
 public:
  // Error classes of reportError. Classes 0, 1, 4, 10 and 11 return to the
  // caller; the others raise dbException with the class as its code.
  enum dbErrorClass {
    NoError = 0,  // failed internal check: raised directly by dbCheck, never reported
    QueryError = 1,
    ArithmeticError = 2,
    IndexOutOfRangeError = 3,
    DatabaseOpenError = 4,
    FileError = 5,
    OutOfMemoryError = 6,
    Deadlock = 7,
    NullReferenceError = 8,
    LockRevoked = 9,
    FileLimitExceeded = 10,
    InconsistentInverseReference = 11,
    DatabaseReadOnly = 12,
  };

  // Called before the standard-error text is written; the system sets none.
  using dbErrorHandler = void (*)(int errorClass, const char* message, int argument, void* context);

  dbDatabase() = default;
  dbDatabase(const dbDatabase&) = delete;
  dbDatabase& operator=(const dbDatabase&) = delete;

  // Writes the class's text to the standard error stream, then returns or
  // raises by class (see dbErrorClass).
  virtual void reportError(int errorClass, const char* message = nullptr, int argument = 0);
  virtual ~dbDatabase() = default;

  dbErrorHandler setErrorHandler(dbErrorHandler handler, void* context = nullptr);

 protected:
  dbErrorHandler errorHandler = nullptr;
  void* errorHandlerContext = nullptr;
};
