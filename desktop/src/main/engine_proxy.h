// The web engine's proxies when the environment names an HTTP proxy with a
// user and password. Left to itself, the engine sends that password on
// every request, through tunnels too, to the far servers; it is given a
// relay to the proxy instead. Pure but for the process environment.
#pragma once

#include <optional>

#include "base/environment.h"
#include "platform/web_context/network_proxy.h"
#include "updater/net/proxy_environment.h"

namespace brindal::app {

// The proxies the engine read from the environment (http_proxy, then
// HTTP_PROXY; https_proxy, then HTTPS_PROXY, then the HTTP proxy; no_proxy,
// then NO_PROXY), with each HTTP proxy that has a user routed through a
// relay; none when no proxy has one, and the engine reads the environment
// itself as before.
std::optional<platform::EngineProxy> engine_proxy(
    const updater::EnvironmentFn& environment = process_environment);

}  // namespace brindal::app
