#include "main/engine_proxy.h"

#include <string>

namespace brindal::app {

namespace {

// The port of a proxy named without one: its scheme's.
uint16_t default_port(const std::string& scheme) {
    return scheme == "https" ? 443 : 80;
}

}  // namespace

std::optional<platform::EngineProxy> engine_proxy(const updater::EnvironmentFn& environment) {
    auto either = [&](const char* lower, const char* upper) {
        auto value = environment(lower);
        return value ? value : environment(upper);
    };
    auto http_value = either("http_proxy", "HTTP_PROXY");
    auto https_value = either("https_proxy", "HTTPS_PROXY");
    if (!https_value) https_value = http_value;

    bool relayed = false;
    bool unreadable = false;
    auto route = [&](std::optional<std::string> value) -> std::optional<platform::ProxyRoute> {
        if (!value) return std::nullopt;
        if (value->find("://") == std::string::npos) value->insert(0, "http://");
        auto address = updater::parse_proxy_value(*value);
        if (!address) {
            unreadable = true;
            return std::nullopt;
        }
        if ((address->scheme == "http" || address->scheme == "https") && address->user) {
            relayed = true;
            return platform::ProxyRoute{
                {},
                platform::UpstreamProxy{address->scheme, address->host,
                                        address->port.value_or(default_port(address->scheme)), *address->user,
                                        address->password.value_or("")}};
        }
        // Other proxies (SOCKS) take their credentials in their own handshake.
        return platform::ProxyRoute{address->uri_with_credentials(), std::nullopt};
    };
    platform::EngineProxy proxy{route(http_value), route(https_value), {}};
    // A value that does not parse has been disarmed already; the engine
    // then fails as it would have.
    if (!relayed || unreadable) return std::nullopt;

    const std::string no_proxy = either("no_proxy", "NO_PROXY").value_or("");
    for (std::string_view entry : updater::no_proxy_entries(no_proxy)) {
        if (entry == "*") return std::nullopt;  // every host directly, as the engine had it
        proxy.ignore_hosts.emplace_back(entry);
    }
    return proxy;
}

}  // namespace brindal::app
