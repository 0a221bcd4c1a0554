// A proxy on the loopback that the web engine is pointed at in place of an
// HTTP proxy that asks for a password. The engine's network stack, once a
// proxy has taken a password, puts it on every request it sends, inside
// tunnels too, where the far server reads it; the relay gives the password
// to the proxy on each tunnel's CONNECT (or plain request) itself, so the
// engine never holds it. Only connections of this user are served. Any
// thread; each connection is served on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::platform {

struct UpstreamProxy {
    std::string scheme;  // "http", or "https" for a proxy reached over TLS
    std::string host;    // a name or an address (IPv6 without brackets)
    uint16_t port = 0;
    std::string user;
    std::string password;
    bool operator==(const UpstreamProxy&) const = default;
};

class ProxyRelay {
public:
    // Listens on an unused port of 127.0.0.1.
    static Result<std::unique_ptr<ProxyRelay>> start(UpstreamProxy upstream);
    ~ProxyRelay();
    ProxyRelay(const ProxyRelay&) = delete;
    ProxyRelay& operator=(const ProxyRelay&) = delete;

    // "http://127.0.0.1:PORT", for the engine's proxy settings.
    std::string uri() const;
    const UpstreamProxy& upstream() const;

private:
    struct Service;
    explicit ProxyRelay(std::unique_ptr<Service> service);
    std::unique_ptr<Service> m_service;
};

// The head the relay sends to the proxy for a request head of the engine
// ("CONNECT host:port …" or a plain request), with `authorization` (the
// Proxy-Authorization value) in place of any the engine sent; `tunnel` tells
// which it was. A plain request asks for its connection to end after it.
std::string relayed_request_head(std::string_view head, std::string_view authorization, bool& tunnel);

}  // namespace brindal::platform
