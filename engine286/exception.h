#pragma once
// The one exception type of the engine, the channel and the record codecs.

#include <exception>
#include <string>

// Raised by a failed internal check (code 0) and by dbDatabase::reportError for
// the error classes that end a request. Copying copies the message.
class dbException : public std::exception {
 public:
  explicit dbException(int code, const char* message = nullptr, int argument = 0)
      : code_(code), hasMessage_(message != nullptr), message_(message ? message : ""),
        argument_(argument) {}

  int getErrCode() const { return code_; }
  // The message given when the exception was raised, or null for none.
  const char* getMsg() const { return hasMessage_ ? message_.c_str() : nullptr; }
  int getArg() const { return argument_; }

  const char* what() const noexcept override {
    return hasMessage_ ? message_.c_str() : "database internal check failed";
  }

 private:
  int code_;         // error class 0..13; 0 is a failed internal check
  bool hasMessage_;  // false: raised without a message
  std::string message_;
  int argument_;     // position, size, index or system error code, by class
};

// Raised by the query interpreter when a condition that compiled fails on a
// stored record: division by zero or a bad power (class 2), an index out of
// range (class 3), too many temporary strings (class 6), a null reference
// (class 8), a reference to no record or too many EXISTS rounds (class 0).
// The condition, not the engine, is at fault, so a caller that evaluates a
// condition from outside can answer it as one that selects nothing; every
// other caller sees a dbException of the same class as before.
class dbEvaluationError : public dbException {
 public:
  using dbException::dbException;
};

// Raised when the file cannot take what was asked of it: it would pass its
// 2 GiB limit (class 6), or the file system would not let it grow, a full
// disk above all (class 5, "Failed to extend file", with the system's code).
// Nothing is lost and the file stays sound: the transaction is undone and
// the database goes on, so the request that met it can be refused alone.
class dbOutOfSpace : public dbException {
 public:
  using dbException::dbException;
};

// Raised once the file can no longer be written (class 5, with the system's
// error code of the failure, or 0 when it had none): a flush failed, and
// after a failed fdatasync the kernel may never write some pages again, so
// nothing the file holds can be trusted to be on disk. From then on the
// database refuses every lock and commit with this, writes nothing more
// into the file, and waits to be closed; the next open recovers the last
// state that reached the disk. Only the failure itself is written to the
// standard error stream, not each refusal.
class dbFileUnwritable : public dbException {
 public:
  using dbException::dbException;
};

// The engine's assertion: holds in every build, raises class 0 with nothing
// written anywhere. Guards preconditions and data read from outside.
inline void dbCheck(bool condition) {
  if (!condition) throw dbException(0);
}
