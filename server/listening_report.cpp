/*
 * Writes to standard error a line in the operator's language plus a fixed line that scripts match,
 * flushing at once so a reader of the stream sees both.
 */
#include "server/listening_report.h"

#include <cstdio>

namespace varnel {

void reportListening(const std::string& program, int port) {
  std::fprintf(stderr, "%s: 伺服器在 Port %d 接受連線.\nVarnelServer: listening on port %d\n", program.c_str(), port,
               port);
  std::fflush(stderr);
}

void reportNotListening(const std::string& program, const std::string& utf8Line) {
  std::fprintf(stderr, "%s: %s\nVarnelServer: not listening\n", program.c_str(), utf8Line.c_str());
  std::fflush(stderr);
}

}  // namespace varnel
