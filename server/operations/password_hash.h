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

}  // namespace varnel
