#pragma once
// The first-run administrator's password. It is a setting, not a constant in
// the program: the command-line option --admin-password=TEXT wins over the
// environment variable VARNEL_ADMIN_PASSWORD, and "QUILT" is used when neither
// is given. The text is UTF-8 on the command line and Big5 in the database.

#include <string>

namespace varnel {

inline constexpr const char* kAdminPasswordOption = "--admin-password=";
inline constexpr const char* kAdminPasswordVariable = "VARNEL_ADMIN_PASSWORD";
inline constexpr const char* kDefaultAdminPassword = "QUILT";

// The clear-text password (UTF-8) from the arguments, the environment or the
// default. Throws std::invalid_argument for an empty one.
std::string adminPasswordSetting(int argc, const char* const* argv);

}  // namespace varnel
