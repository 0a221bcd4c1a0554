// The web engine's proxies when the program sets them itself, rather than
// leaving the engine to read the environment. GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/web_context/proxy_relay.h"

namespace brindal::platform {

// Where the engine sends requests of one scheme.
struct ProxyRoute {
    std::string uri;                     // the proxy, unless it is relayed
    std::optional<UpstreamProxy> relay;  // set: through a relay to this proxy
    bool operator==(const ProxyRoute&) const = default;
};

struct EngineProxy {
    std::optional<ProxyRoute> http;   // http and ws; none: direct
    std::optional<ProxyRoute> https;  // https and wss; none: direct
    // Hosts reached directly: names (which cover their subdomains),
    // addresses and address ranges.
    std::vector<std::string> ignore_hosts;
    bool operator==(const EngineProxy&) const = default;
};

// Gives the shared web context these proxies, starting a relay for each
// proxy to be relayed. Call after init_web_context, before the first load.
Result<void> set_engine_proxy(const EngineProxy& proxy);

}  // namespace brindal::platform
