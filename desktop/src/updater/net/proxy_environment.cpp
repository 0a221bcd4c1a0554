#include "updater/net/proxy_environment.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace brindal::updater {

namespace {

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
    if (no_proxy == "*") return true;
    if (host.ends_with('.')) host.remove_suffix(1);
    const auto address = parse_address(host);
    size_t i = 0;
    while (i < no_proxy.size()) {
        while (i < no_proxy.size() && (no_proxy[i] == ',' || no_proxy[i] == ' ' || no_proxy[i] == '\t')) ++i;
        size_t end = i;
        while (end < no_proxy.size() && no_proxy[end] != ',' && no_proxy[end] != ' ' && no_proxy[end] != '\t')
            ++end;
        std::string_view entry = no_proxy.substr(i, end - i);
        i = end;
        if (entry.empty()) continue;
        if (address ? address_entry_matches(entry, *address) : name_entry_matches(entry, host)) return true;
    }
    return false;
}

std::optional<std::string> proxy_from_environment(std::string_view scheme, std::string_view host,
                                                  const EnvironmentFn& environment) {
    // The lower-case name first, as curl reads them.
    auto either = [&](const char* lower, const char* upper) {
        auto value = environment(lower);
        return value ? value : environment(upper);
    };
    auto no_proxy = either("no_proxy", "NO_PROXY");
    if (no_proxy && no_proxy_exempts(*no_proxy, host)) return std::nullopt;

    // HTTP_PROXY is left alone: a CGI program finds the request's "Proxy:" header there.
    auto proxy = scheme == "https" ? either("https_proxy", "HTTPS_PROXY") : environment("http_proxy");
    if (!proxy) proxy = either("all_proxy", "ALL_PROXY");
    if (!proxy) return std::nullopt;
    if (proxy->find("://") == std::string::npos) *proxy = "http://" + *proxy;
    return proxy;
}

}  // namespace brindal::updater
