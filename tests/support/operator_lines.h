#pragma once
// What an operator reads of a server program's standard error stream must be
// in Traditional Chinese. englishLines() picks out the lines that are not: a
// line with no byte outside ASCII, other than the fixed lines scripts read
// beside their Chinese ones, the log's line of addresses, and Qt's own
// warnings (the library's, not ours).

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace varnel::test {

inline std::vector<std::string> englishLines(const std::string& text) {
  static const std::regex ours(
      "VarnelServer: listening on port [0-9]+"  // read by scripts/server_port.sh
      "|VarnelServer: not listening"            // likewise
      "|[0-9.]+( OR [0-9.]+)*"                  // the addresses a client may connect to
      "|(Q[A-Za-z]+|qt\\.[a-z.]+): .*");        // Qt's own
  std::vector<std::string> english;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    bool ascii = true;
    for (unsigned char c : line) ascii = ascii && c < 0x80;
    if (ascii && !line.empty() && !std::regex_match(line, ours)) english.push_back(line);
  }
  return english;
}

// For a failure message: the lines, one per line.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace varnel::test
