/*
 * Points the shared web context at the requested proxies, routing each scheme either to a given
 * proxy URI or to a loopback relay that adds credentials. Each relay is kept in a process-wide
 * list, so routes naming the same upstream proxy share one relay, across calls too. Schemes with
 * no route are set to connect directly.
 */
#include "platform/web_context/network_proxy.h"

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/web_context/web_context.h"

namespace brindal::platform {

namespace {

// Relays serve the engine for the life of the process, through its exit.
std::vector<std::unique_ptr<ProxyRelay>>& relays() {
    static auto* all = new std::vector<std::unique_ptr<ProxyRelay>>;
    return *all;
}

Result<std::string> route_uri(const ProxyRoute& route) {
    if (!route.relay) return route.uri;
    // Reuse needs every field to match, user and password included; a changed password starts a
    // second relay.
    for (const auto& relay : relays())
        if (relay->upstream() == *route.relay) return relay->uri();
    auto started = ProxyRelay::start(*route.relay);
    // A relay that cannot listen ends the call before the settings are touched, so the engine
    // keeps its earlier proxies.
    if (!started) return std::move(started).take_error();
    relays().push_back(std::move(started).value());
    return relays().back()->uri();
}

}  // namespace

Result<void> set_engine_proxy(const EngineProxy& proxy) {
    std::optional<std::string> http, https;
    if (proxy.http) {
        auto uri = route_uri(*proxy.http);
        if (!uri) return std::move(uri).take_error();
        http = std::move(uri).value();
    }
    if (proxy.https) {
        auto uri = route_uri(*proxy.https);
        if (!uri) return std::move(uri).take_error();
        https = std::move(uri).value();
    }
    std::vector<const char*> ignore;
    for (const auto& host : proxy.ignore_hosts) ignore.push_back(host.c_str());
    // WebKit reads the ignore list as a null-terminated array; the pointers stay valid while
    // `proxy` lives.
    ignore.push_back(nullptr);
    // No default proxy: other schemes connect directly, as with the environment.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, ignore.data());
    // WebSocket addresses are looked up by their own schemes.
    for (const auto& [scheme, uri] : {std::pair{"http", &http}, std::pair{"ws", &http},
                                      std::pair{"https", &https}, std::pair{"wss", &https}}) {
        webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme,
                                                           *uri ? (*uri)->c_str() : "direct://");
    }
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(web_context()), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
    return {};
}

}  // namespace brindal::platform
