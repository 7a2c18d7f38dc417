/*
 * Resolves a host name to the dotted text of an IPv4 address, asking the installed resolver when
 * one is set and otherwise getaddrinfo.
 */
#include "client/session/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/big5_text.h"

namespace varnel {
namespace {

// A function-local static, made on first use; an empty function means no resolver is installed.
HostResolver& installedResolver() {
  static HostResolver resolver;
  return resolver;
}

std::optional<std::string> systemLookup(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A failed lookup or an empty result list gives no address.
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<std::string> address;
  // Stops at the first IPv4 entry that inet_ntop can format.
  for (addrinfo* a = found; a != nullptr && !address; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) address = text;
  }
  // Freed on every path past the check above, whether or not an address was found.
  freeaddrinfo(found);
  return address;
}

}  // namespace

std::optional<std::string> lookupIpv4(const std::string& hostName) {
  if (installedResolver()) return installedResolver()(hostName);
  return systemLookup(hostName);
}

std::optional<std::string> resolvedDomain(const std::string& typedName) {
  const std::string name = trimBlanks(typedName);
  if (name.empty()) return std::nullopt;
  return lookupIpv4(name);
}

void setHostResolver(HostResolver resolver) { installedResolver() = std::move(resolver); }

}  // namespace varnel
