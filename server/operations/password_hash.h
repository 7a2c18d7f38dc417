#pragma once
// Password storage: a salted PBKDF2-HMAC-SHA256 hash kept in the Employee's
// password field as one self-describing text,
//
//   pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>
//
// The text carries its own iteration count, so the count for new hashes can
// be raised later while every stored hash still verifies. The text is plain
// ASCII, which is valid Big5, so it travels and stores like any other text.
//
// A stored value not in that form is a clear text left by an older file: it
// is compared as it stands, and the caller replaces it with a hash after a
// successful login (verifyPassword says so through needsRehash).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

inline constexpr int kDefaultPasswordIterations = 100000;

// Iterations used for new hashes. Tests lower it; the server keeps the
// default. Thread-safe.
void setPasswordIterations(int iterations);
int passwordIterations();

// A new hash of the clear text with a fresh random salt. Throws
// std::runtime_error when OpenSSL cannot produce one.
std::string hashPassword(std::string_view clearText);
std::string hashPassword(std::string_view clearText, int iterations);

// True when the stored text is in the hashed form above (well formed).
bool isPasswordHash(std::string_view stored);

struct PasswordCheck {
  bool matches = false;      // the clear text is the password
  bool needsRehash = false;  // matches, but the stored value is a clear text
};

// Checks a received clear text against the stored value (hash or legacy clear
// text). Comparisons take the same time whatever byte differs.
PasswordCheck verifyPassword(std::string_view stored, std::string_view clearText);

// PBKDF2 iterations this process has run so far, hashing and checking: the
// work a login costs, counted rather than timed, so that equal cost can be
// shown on a loaded machine. Thread-safe.
uint64_t passwordWorkDone();

// A password a request carries, hashed before the handler takes the database
// lock: the tens of milliseconds of PBKDF2 then pass while the other
// clients' requests run. The handler asks under the lock for the hash of the
// text it stores; only that very text is answered from what was made ahead.
class PasswordHashedAhead {
 public:
  // Hashes the clear text now (the lock is not held).
  void prepare(std::string_view clearText) {
    clearText_.assign(clearText);
    hash_ = hashPassword(clearText);
    prepared_ = true;
  }
  // The hash of the clear text: the one made ahead for this text, or, for
  // any other, a new one.
  std::string hashOf(std::string_view clearText) const {
    return prepared_ && clearText == clearText_ ? hash_ : hashPassword(clearText);
  }

 private:
  bool prepared_ = false;
  std::string clearText_;  // what hash_ was made from
  std::string hash_;
};

// Test seam: called as each new hash (hashPassword) begins, on the hashing
// thread, so that a test can hold a hash in progress. Never set outside
// tests.
using PasswordHashHook = void (*)();
extern std::atomic<PasswordHashHook> passwordHashHook;

}  // namespace varnel
