#pragma once
// The first-run administrator's password. It is a setting, not a constant in
// the program: the command-line option --admin-password=TEXT wins over the
// environment variable VARNEL_ADMIN_PASSWORD, and "QUILT" is used when neither
// is given. The text is UTF-8 on the command line and Big5 in the database.
//
// The client's login dialog turns each letter a-z typed into A-Z, so it can
// only ever send a password without lower-case letters, and a login carries
// at most 256 bytes of it. The first-run password
// is therefore stored as the dialog sends it: typing the given text, in any
// case, logs in ("Secret7" is stored, and sent, as "SECRET7"). A value the
// dialog cannot send at all is refused by a first run, naming where it came
// from; a run that finds the administrator stored does not use it.

#include <string>

namespace varnel {

inline constexpr const char* kAdminPasswordOption = "--admin-password=";
inline constexpr const char* kAdminPasswordVariable = "VARNEL_ADMIN_PASSWORD";
inline constexpr const char* kDefaultAdminPassword = "QUILT";

struct AdminPasswordSetting {
  std::string password = kDefaultAdminPassword;  // clear text, UTF-8, as given
  std::string source;  // "--admin-password" or the variable's name; "" for the default
};

// The password from the arguments, the environment or the default, as given.
AdminPasswordSetting adminPasswordSetting(int argc, const char* const* argv);

// "" when the login dialog can send the password; else why not (Big5), naming
// its source: empty or blank, with a character that has no Big5 form, or
// longer than a login carries (protocol::kLoginPasswordBytes once sent).
std::string adminPasswordRefusal(const std::string& utf8Password, const std::string& source);

// The password (UTF-8) as the login dialog sends it once typed: a-z in upper
// case, in Big5. The letters are changed before the conversion, because a Big5
// trail byte may have the value of a lower-case letter. Throws
// TextConversionError for a character without a Big5 form.
std::string firstRunPasswordAsSent(const std::string& utf8Password);

}  // namespace varnel
