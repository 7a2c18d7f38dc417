#pragma once
// What a server program tells whoever started it, on its standard error
// stream, once it knows whether it listens: one line in the operator's
// words, and beside it a fixed line that scripts read (scripts/server_port.sh
// and the tests), which stays as it is whatever the operator's language:
//   VarnelServer: listening on port N
//   VarnelServer: not listening
// The window program writes them too, with a display or without, because
// the port really listened on is told nowhere else.

#include <string>

namespace varnel {

void reportListening(const std::string& program, int port);
// utf8Line says why nothing listens and what to do.
void reportNotListening(const std::string& program, const std::string& utf8Line);

}  // namespace varnel
