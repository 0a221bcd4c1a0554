// Which proxy the environment names for a request, read the way command-line
// HTTP clients read http_proxy, https_proxy, all_proxy and no_proxy. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace brindal::updater {

// A variable's value, or none when it is unset or empty.
using EnvironmentFn = std::function<std::optional<std::string>(const char* name)>;

// The proxy's URI for a request over `scheme` ("http" or "https") to `host`
// (an IPv6 address without brackets), or none for a direct connection.
// A proxy named without a scheme is an HTTP proxy.
std::optional<std::string> proxy_from_environment(std::string_view scheme, std::string_view host,
                                                  const EnvironmentFn& environment = process_environment);

// Whether a no_proxy list (names, which also cover their subdomains,
// addresses and CIDR blocks, separated by commas or blanks; "*" for all)
// exempts `host`.
bool no_proxy_exempts(std::string_view no_proxy, std::string_view host);

}  // namespace brindal::updater
