/*
 * Creates and checks password hashes kept as one text of scheme, iteration count, hex salt and hex
 * hash, using OpenSSL's PBKDF2-HMAC-SHA256. hashPassword draws a random salt and formats the text.
 * verifyPassword parses the stored text with parseHash and re-derives with its salt and count;
 * when parsing fails, it compares the stored text as clear text. Each derivation adds its
 * iteration count to a process-wide counter, and the count used for new hashes is an atomic
 * setting.
 */
#include "server/operations/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace varnel {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A stored count above this is not ours: refusing it keeps a damaged record
// from pinning the database lock for minutes.
constexpr long kMaxIterations = 10000000;

// Read at each new hash, so a change affects only hashes made afterwards.
std::atomic<int> iterationsForNewHashes{kDefaultPasswordIterations};

std::string toHex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  // Example: the bytes 0x0f and 0xa0 give "0fa0"; the output is always lower case.
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Upper-case digits are refused, matching the lower-case form that toHex writes.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool fromHex(std::string_view text, std::vector<unsigned char>& out) {
  // Empty or odd-length text fails, so a parsed salt or hash is at least one byte.
  if (text.empty() || text.size() % 2 != 0) return false;
  out.resize(text.size() / 2);
  for (size_t i = 0; i < out.size(); i++) {
    int high = hexValue(text[2 * i]);
    int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

struct ParsedHash {
  long iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

bool parseHash(std::string_view stored, ParsedHash& parsed) {
  // The text must start with the scheme name followed by '$'; the rest splits at its first two
  // '$'.
  if (stored.size() <= kScheme.size() || stored.substr(0, kScheme.size()) != kScheme ||
      stored[kScheme.size()] != '$') {
    return false;
  }
  std::string_view rest = stored.substr(kScheme.size() + 1);
  size_t first = rest.find('$');
  if (first == std::string_view::npos) return false;
  size_t second = rest.find('$', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view count = rest.substr(0, first);
  auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
  // The count must be all digits, with no leading zero, and between 1 and kMaxIterations, so
  // "0100" and "+5" both fail. An empty count fails in from_chars before count[0] is read.
  if (error != std::errc() || end != count.data() + count.size() || count[0] == '0' || parsed.iterations < 1 ||
      parsed.iterations > kMaxIterations) {
    return false;
  }
  // The salt may be any non-empty even-length hex, while the hash must be exactly 32 bytes; a
  // further '$' in the hash part fails as a non-hex digit.
  return fromHex(rest.substr(first + 1, second - first - 1), parsed.salt) &&
         fromHex(rest.substr(second + 1), parsed.hash) && parsed.hash.size() == kHashBytes;
}

std::atomic<uint64_t> workDone{0};

std::vector<unsigned char> derive(std::string_view clearText, const unsigned char* salt, size_t saltSize,
                                  long iterations) {
  // Counted before deriving, so a derivation that throws still counts.
  workDone.fetch_add(uint64_t(iterations));
  std::vector<unsigned char> out(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(clearText.data(), int(clearText.size()), salt, int(saltSize), int(iterations), EVP_sha256(),
                        int(out.size()), out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ.
bool sameBytes(const void* a, const void* b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

}  // namespace

void setPasswordIterations(int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) throw std::invalid_argument("password iterations out of range");
  iterationsForNewHashes.store(iterations);
}

int passwordIterations() { return iterationsForNewHashes.load(); }

uint64_t passwordWorkDone() { return workDone.load(); }

std::string hashPassword(std::string_view clearText) { return hashPassword(clearText, passwordIterations()); }

std::atomic<PasswordHashHook> passwordHashHook{nullptr};

std::string hashPassword(std::string_view clearText, int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) throw std::invalid_argument("password iterations out of range");
  // The hook runs before the salt is drawn and the hash derived.
  if (PasswordHashHook hook = passwordHashHook.load()) hook();
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, int(sizeof salt)) != 1) throw std::runtime_error("no random salt");
  std::vector<unsigned char> hash = derive(clearText, salt, sizeof salt, iterations);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt, sizeof salt) + "$" +
         toHex(hash.data(), hash.size());
}

bool isPasswordHash(std::string_view stored) {
  ParsedHash parsed;
  return parseHash(stored, parsed);
}

PasswordCheck verifyPassword(std::string_view stored, std::string_view clearText) {
  PasswordCheck check;
  ParsedHash parsed;
  if (parseHash(stored, parsed)) {
    std::vector<unsigned char> hash = derive(clearText, parsed.salt.data(), parsed.salt.size(), parsed.iterations);
    // A well-formed hash never sets needsRehash, even one made with fewer iterations than the
    // current setting.
    check.matches = sameBytes(hash.data(), parsed.hash.data(), kHashBytes);
    return check;
  }
  // A legacy clear text: equal length first (the length is no secret worth
  // the trouble), then every byte.
  check.matches = stored.size() == clearText.size() && sameBytes(stored.data(), clearText.data(), stored.size());
  check.needsRehash = check.matches;
  return check;
}

}  // namespace varnel
