#pragma once
// The cells a real reader finds in an exported file: tests/platform/export/
// read_back.py reads it with Python's own readers (csv, openpyxl, html) and
// prints one "row\tcol\tkind\tvalue" line per cell. READ_BACK_SCRIPT is the
// script's path, defined by the test's build file.

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace varnel::test {

inline std::set<std::string> readBackCells(const std::string& script, const std::string& format,
                                           const std::string& path) {
  std::string out;
  const std::string command = "/usr/bin/python3 '" + script + "' " + format + " '" + path + "' 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  std::istringstream lines(out);
  std::set<std::string> cells;
  for (std::string line; std::getline(lines, line);) cells.insert(line);
  return cells;
}

}  // namespace varnel::test
