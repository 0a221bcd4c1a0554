// Which proxy the environment names for a request, read the way command-line
// HTTP clients read http_proxy, https_proxy, all_proxy and no_proxy, and what
// such a value says. Pure but for the process environment; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace brindal::updater {

// A variable's value, or none when it is unset or empty.
using EnvironmentFn = std::function<std::optional<std::string>(const char* name)>;

// A proxy value and the variable that held it, which failure texts name in
// place of a value that may hold a password.
struct ProxySetting {
    std::string variable;  // as spelt in the environment ("https_proxy", "ALL_PROXY")
    std::string value;     // with "http://" in front when it names no scheme
    bool operator==(const ProxySetting&) const = default;
};

// The proxy for a request over `scheme` ("http" or "https") to `host`
// (an IPv6 address without brackets), or none for a direct connection.
// A proxy named without a scheme is an HTTP proxy.
std::optional<ProxySetting> proxy_from_environment(std::string_view scheme, std::string_view host,
                                                   const EnvironmentFn& environment = start_environment);

// Whether a no_proxy list (names, which also cover their subdomains,
// addresses and CIDR blocks, separated by commas or blanks; "*" for all)
// exempts `host`.
bool no_proxy_exempts(std::string_view no_proxy, std::string_view host);

// The entries of a no_proxy list, in order, without the commas and blanks
// between them.
std::vector<std::string_view> no_proxy_entries(std::string_view no_proxy);

// A proxy value taken apart: "scheme://[user[:password]@]host[:port][/path]".
struct ProxyAddress {
    std::string scheme;  // lower case
    std::string host;    // a name, an IPv4 address or an IPv6 address without brackets
    std::optional<uint16_t> port;
    std::optional<std::string> user;      // percent-decoded
    std::optional<std::string> password;  // percent-decoded

    // "scheme://host[:port]", without credentials.
    std::string uri_without_credentials() const;
    // The same with the credentials percent-encoded again.
    std::string uri_with_credentials() const;
    // "host port N", or "host" without a port, for failure texts.
    std::string name() const;
    bool operator==(const ProxyAddress&) const = default;
};

// Reads a value in the strict form of RFC 3986: user information of
// unreserved characters, sub-delimiters and percent escapes, a host name of
// letters, digits, "-", "." and "_" or a bracketed IPv6 address, a decimal
// port from 1 to 65535, and at most a path after it. None when it does not
// parse; nothing says where, so that no piece of a mistyped password is
// ever quoted.
std::optional<ProxyAddress> parse_proxy_value(std::string_view value);

// Gives every proxy variable whose value does not parse a stand-in that
// refuses every connection, so that the web engine's processes, which read
// them as well, still fail as they did with the mistyped value but never
// quote a piece of it. The update client reads the environment as it was
// at start and names the variable. Call after record_start_environment,
// before any thread starts.
void disarm_unparsable_proxy_values();

}  // namespace brindal::updater
