/*
 * Decides from environment variables whether a request goes through a proxy, and takes a proxy
 * value apart. proxy_from_environment reads no_proxy first; when the host is not exempt, it picks
 * the scheme's proxy variable or all_proxy. no_proxy_exempts splits the list with no_proxy_entries
 * and compares entries as address blocks or as name suffixes. parse_proxy_value checks a value
 * against RFC 3986 and yields the parts from which ProxyAddress rebuilds a URI;
 * disarm_unparsable_proxy_values uses it to replace variables that fail.
 */
#include "updater/net/proxy_environment.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace brindal::updater {

namespace {

// An IPv4 or IPv6 address in network byte order; only the first size() bytes of bytes are
// meaningful.
struct Address {
    int family = 0;
    std::array<unsigned char, 16> bytes{};
    size_t size() const { return family == AF_INET ? 4 : 16; }
};

std::optional<Address> parse_address(std::string_view text) {
    const std::string s(text);
    Address a;
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
        a.family = AF_INET;
    } else if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
        a.family = AF_INET6;
    } else {
        return std::nullopt;
    }
    return a;
}

bool address_entry_matches(std::string_view entry, const Address& host) {
    size_t slash = entry.find('/');
    auto network = parse_address(entry.substr(0, slash));
    if (!network || network->family != host.family) return false;
    size_t bits = network->size() * 8;
    if (slash != std::string_view::npos) {
        std::string_view digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3) return false;
        size_t prefix = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            prefix = prefix * 10 + static_cast<size_t>(c - '0');
        }
        if (prefix > bits) return false;
        bits = prefix;
    }
    size_t whole = bits / 8;
    if (std::memcmp(network->bytes.data(), host.bytes.data(), whole) != 0) return false;
    if (bits % 8 == 0) return true;
    unsigned mask = (0xFFu << (8 - bits % 8)) & 0xFFu;
    return (network->bytes[whole] & mask) == (host.bytes[whole] & mask);
}

// Dropping the outer dots makes ".example.com" and "example.com" mean the same; an entry left
// empty matches nothing.
bool name_entry_matches(std::string_view entry, std::string_view host) {
    if (entry.starts_with('.')) entry.remove_prefix(1);
    if (entry.ends_with('.')) entry.remove_suffix(1);
    if (entry.empty()) return false;
    if (entry.size() == host.size()) return text::equals_ignoring_ascii_case(entry, host);
    if (entry.size() > host.size()) return false;
    size_t start = host.size() - entry.size();
    return host[start - 1] == '.' && text::equals_ignoring_ascii_case(entry, host.substr(start));
}

}  // namespace

bool no_proxy_exempts(std::string_view no_proxy, std::string_view host) {
    // Only a list that is exactly "*" exempts everything; a "*" among other entries is treated as
    // an ordinary name.
    if (no_proxy == "*") return true;
    if (host.ends_with('.')) host.remove_suffix(1);
    // A host that parses as an address is matched only against address entries and a name only
    // against name entries, so "localhost" does not exempt 127.0.0.1.
    const auto address = parse_address(host);
    for (std::string_view entry : no_proxy_entries(no_proxy))
        if (address ? address_entry_matches(entry, *address) : name_entry_matches(entry, host)) return true;
    return false;
}

// Commas, spaces and tabs all separate, and runs of them or a trailing one yield no empty entry: "
// a,,b " gives "a" and "b". The views point into no_proxy, which must outlive them.
std::vector<std::string_view> no_proxy_entries(std::string_view no_proxy) {
    std::vector<std::string_view> entries;
    size_t i = 0;
    while (i < no_proxy.size()) {
        while (i < no_proxy.size() && (no_proxy[i] == ',' || no_proxy[i] == ' ' || no_proxy[i] == '\t')) ++i;
        size_t end = i;
        while (end < no_proxy.size() && no_proxy[end] != ',' && no_proxy[end] != ' ' && no_proxy[end] != '\t')
            ++end;
        if (end > i) entries.push_back(no_proxy.substr(i, end - i));
        i = end;
    }
    return entries;
}

std::optional<ProxySetting> proxy_from_environment(std::string_view scheme, std::string_view host,
                                                   const EnvironmentFn& environment) {
    auto read = [&](const char* name) -> std::optional<ProxySetting> {
        if (auto value = environment(name)) return ProxySetting{name, std::move(*value)};
        return std::nullopt;
    };
    // The lower-case name first, as curl reads them.
    auto either = [&](const char* lower, const char* upper) {
        auto setting = read(lower);
        return setting ? setting : read(upper);
    };
    auto no_proxy = either("no_proxy", "NO_PROXY");
    if (no_proxy && no_proxy_exempts(no_proxy->value, host)) return std::nullopt;

    // HTTP_PROXY is left alone: a CGI program finds the request's "Proxy:" header there.
    auto proxy = scheme == "https" ? either("https_proxy", "HTTPS_PROXY") : read("http_proxy");
    // For "http" only the lower-case http_proxy is read; either scheme then falls back to
    // all_proxy, then ALL_PROXY.
    if (!proxy) proxy = either("all_proxy", "ALL_PROXY");
    if (!proxy) return std::nullopt;
    if (proxy->value.find("://") == std::string::npos) proxy->value = "http://" + proxy->value;
    return proxy;
}

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_unreserved(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes percent escapes in text whose other characters satisfy `allowed`.
std::optional<std::string> percent_decoded(std::string_view text, bool (*allowed)(char)) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // A "%" needs two more characters: "%4" at the end fails, "%41" gives 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // The decoded byte is kept even when it is not in `allowed`, so "%40" yields '@' in a
            // user name.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (allowed(text[i])) {
            out += text[i];
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool is_userinfo_character(char c) {
    return is_unreserved(c) || is_sub_delimiter(c);
}

bool is_path_character(char c) {
    return is_unreserved(c) || is_sub_delimiter(c) || c == ':' || c == '@' || c == '/';
}

bool is_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Escapes everything but unreserved characters, sub-delimiters included, in upper-case hex;
// parse_proxy_value decodes these again, so user and password survive a round trip.
std::string percent_encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace

std::optional<ProxyAddress> parse_proxy_value(std::string_view value) {
    const size_t scheme_end = value.find("://");
    // The scheme needs at least one character before "://" and must begin with a letter; the loop
    // folds upper-case letters to lower case by adding 32.
    if (scheme_end == std::string_view::npos || scheme_end == 0 || !is_alpha(value[0])) return std::nullopt;
    ProxyAddress address;
    for (char c : value.substr(0, scheme_end)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        address.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::string_view rest = value.substr(scheme_end + 3);
    const size_t path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    // Anything from the first "/" on is only checked for valid characters and escapes, then
    // dropped; it never reaches ProxyAddress.
    if (path_start != std::string_view::npos && !percent_decoded(rest.substr(path_start), is_path_character))
        return std::nullopt;

    // The first "@" ends the user information; a literal "@" or ":" in a password must be escaped,
    // since neither passes is_userinfo_character.
    if (const size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const size_t colon = userinfo.find(':');
        address.user = percent_decoded(userinfo.substr(0, colon), is_userinfo_character);
        if (!address.user) return std::nullopt;
        if (colon != std::string_view::npos) {
            address.password = percent_decoded(userinfo.substr(colon + 1), is_userinfo_character);
            if (!address.password) return std::nullopt;
        }
    }

    std::string_view port;
    bool has_port = false;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        address.host = std::string(authority.substr(1, close - 1));
        in6_addr ignored{};
        if (inet_pton(AF_INET6, address.host.c_str(), &ignored) != 1) return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            has_port = true;
            port = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        address.host = std::string(authority.substr(0, colon));
        if (!is_host_name(address.host)) return std::nullopt;
        if (colon != std::string_view::npos) {
            has_port = true;
            port = authority.substr(colon + 1);
        }
    }
    // "host:" names the default port, as RFC 3986 allows.
    if (has_port && !port.empty()) {
        // At most five digits keep number below 100000, so it cannot overflow; 0 and values above
        // 65535, such as 70000, are refused.
        if (port.size() > 5) return std::nullopt;
        unsigned number = 0;
        for (char c : port) {
            if (!is_digit(c)) return std::nullopt;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number == 0 || number > 65535) return std::nullopt;
        address.port = static_cast<uint16_t>(number);
    }
    return address;
}

std::string ProxyAddress::uri_without_credentials() const {
    std::string uri = scheme + "://";
    uri += host.find(':') == std::string::npos ? host : "[" + host + "]";
    if (port) uri += ":" + std::to_string(*port);
    return uri;
}

std::string ProxyAddress::uri_with_credentials() const {
    if (!user) return uri_without_credentials();
    std::string userinfo = percent_encoded(*user);
    if (password) userinfo += ":" + percent_encoded(*password);
    std::string uri = uri_without_credentials();
    uri.insert(scheme.size() + 3, userinfo + "@");
    return uri;
}

std::string ProxyAddress::name() const {
    return port ? host + " port " + std::to_string(*port) : host;
}

void disarm_unparsable_proxy_values() {
    // Nothing listens on the loopback's port 1, so each connection is refused at once.
    constexpr const char* kRefusingProxy = "http://127.0.0.1:1";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "ftp_proxy", "FTP_PROXY"}) {
        auto value = process_environment(name);
        if (!value) continue;
        if (value->find("://") == std::string::npos) value->insert(0, "http://");
        // Only values that do not parse are overwritten; values that parse and unset variables
        // stay as they are.
        if (!parse_proxy_value(*value)) setenv(name, kRefusingProxy, 1);
    }
}

}  // namespace brindal::updater
