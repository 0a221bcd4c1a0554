#include "main/navigation_policy.h"

#include <algorithm>

#include "context/page_server.h"
#include "url/url.h"

namespace brindal::app {
namespace {

bool is_loopback_host(std::string_view host) {
    if (host == "::1" || host == "[::1]" || host == "localhost" || host == "127.0.0.1") return true;
    // ".localhost" itself counts; "xlocalhost" does not.
    return host.ends_with(".localhost");
}

}  // namespace

NavigationVerdict classify_navigation(std::string_view url, const std::vector<std::string>& trusted_hosts) {
    auto parsed = url::Url::parse(url);
    if (!parsed.ok()) return NavigationVerdict::Stay;
    const url::Url& address = parsed.value();

    const std::string& scheme = address.scheme();
    if (scheme == context::kAppScheme) return NavigationVerdict::Stay;
    if (scheme != "http" && scheme != "https") return NavigationVerdict::External;

    if (!address.has_host()) return NavigationVerdict::Stay;
    std::string host = address.hostname();
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }

    if (scheme == "http" && !is_loopback_host(host)) return NavigationVerdict::External;

    if (std::find(IDENTITY_PROVIDER_HOSTS.begin(), IDENTITY_PROVIDER_HOSTS.end(), host) !=
        IDENTITY_PROVIDER_HOSTS.end())
        return NavigationVerdict::SignIn;

    if (std::find(trusted_hosts.begin(), trusted_hosts.end(), host) != trusted_hosts.end())
        return address.pathname() == kSignInPath ? NavigationVerdict::SignIn : NavigationVerdict::Stay;

    return NavigationVerdict::External;
}

}  // namespace brindal::app
