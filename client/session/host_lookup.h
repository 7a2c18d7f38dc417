#pragma once
// Resolves a server's domain name to the dotted text of its first IPv4
// address, as the server-address dialog does on Enter. Blocking; the dialog
// runs it on the user-interface thread.
//
// Tests install a resolver of their own so that no name service is asked.

#include <functional>
#include <optional>
#include <string>

namespace varnel {

std::optional<std::string> lookupIpv4(const std::string& hostName);
// The address of a domain name as typed: blanks at either end dropped; none
// for a blank name or one that does not resolve.
std::optional<std::string> resolvedDomain(const std::string& typedName);

using HostResolver = std::function<std::optional<std::string>(const std::string& hostName)>;
// Null restores the system's resolver.
void setHostResolver(HostResolver resolver);

}  // namespace varnel
