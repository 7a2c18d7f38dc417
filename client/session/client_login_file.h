#pragma once
// "clientLogin.cfg": the server's address as the login dialog keeps it, three
// lines of 8-bit text in the working directory:
//   1  server IP address (dotted IPv4)     default "127.0.0.1"
//   2  server domain name, or empty        default ""
//   3  server port, decimal ("%d")         default 8001
// Lines are read up to LF (a CR before it is dropped, so a file copied from
// Windows reads the same) and cut to 79 bytes; written with LF.
//
// Also the first-run administrator's login, pre-filled when the file is
// missing: a setting (VARNEL_ADMIN_PASSWORD, as on the server), not a
// constant of the program.

#include <string>

namespace varnel {

inline constexpr const char* kClientLoginFile = "clientLogin.cfg";
inline constexpr int kDefaultServerPort = 8001;
inline constexpr size_t kMaxLoginFileLine = 79;

struct ClientLoginSettings {
  std::string serverIp = "127.0.0.1";
  std::string serverDomain;
  int serverPort = kDefaultServerPort;
};

struct ClientLoginFile {
  bool found = false;         // the file could be opened
  bool portRefused = false;   // its port line was no decimal 1..65,535; 8001 is used
  ClientLoginSettings settings;
};

ClientLoginFile readClientLoginFile(const std::string& path);
// Truncates and writes the three lines; false when the file cannot be written.
bool writeClientLoginFile(const std::string& path, const ClientLoginSettings& settings);

// A port as typed or read: decimal digits only (an optional "+"), 1 to 65,535.
// 0 for anything else.
int parsePortText(const std::string& text);

// The administrator's id and first-run password (Big5) for the pre-filled
// dialog: VARNEL_ADMIN_PASSWORD when set (empty: no password), else "QUILT".
inline constexpr const char* kAdminLoginId = "ADMIN";
std::string firstRunAdminPassword();

}  // namespace varnel
