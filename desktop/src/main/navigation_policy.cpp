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

std::string folded_host(const url::Url& address) {
    std::string host = address.hostname();
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return host;
}

bool is_trusted(std::string_view host, const std::vector<std::string>& trusted_hosts) {
    return std::find(trusted_hosts.begin(), trusted_hosts.end(), host) != trusted_hosts.end();
}

bool is_about(const url::Url& address, std::string_view page) {
    return address.scheme() == "about" && address.pathname() == page;
}

// A blob: address names the origin that made it; one the service's page
// made over https belongs to that page.
bool is_trusted_blob(const url::Url& address, const std::vector<std::string>& trusted_hosts) {
    if (address.scheme() != "blob") return false;
    auto inner = url::Url::parse(address.pathname());
    if (!inner.ok() || inner.value().scheme() != "https") return false;
    return is_trusted(folded_host(inner.value()), trusted_hosts);
}

// Addresses a page can fill with whatever it likes, and local ones: handed
// to the desktop's opener they would open or run what the page chose.
bool is_withheld_scheme(std::string_view scheme) {
    return scheme == "file" || scheme == "data" || scheme == "javascript" || scheme == "blob" ||
           scheme == "about" || scheme == context::kAppScheme;
}

// What a page may hand to the desktop by itself: the desktop's handlers for
// other schemes mount shares, open remote shells or start programs.
bool is_plain_hand_off_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

bool HandOffLimit::allow(Clock::time_point now) {
    if (m_last && now - *m_last < kInterval) return false;
    m_last = now;
    return true;
}

bool HandOffLimit::allow_gesture(Clock::time_point now) {
    if (m_last_gesture && now - *m_last_gesture < kInterval) return false;
    m_last_gesture = now;
    m_last = now;
    return true;
}

NavigationVerdict limit_hand_off(NavigationVerdict verdict, std::string_view url, UserGesture gesture,
                                 HandOffLimit& limit, HandOffLimit::Clock::time_point now) {
    if (verdict != NavigationVerdict::External && verdict != NavigationVerdict::SignIn) return verdict;
    if (gesture == UserGesture::Present && limit.allow_gesture(now)) return verdict;
    auto parsed = url::Url::parse(url);
    if (!parsed.ok() || !is_plain_hand_off_scheme(parsed.value().scheme())) return NavigationVerdict::Drop;
    return limit.allow(now) ? verdict : NavigationVerdict::Drop;
}

bool is_blank_page(std::string_view url) {
    auto parsed = url::Url::parse(url);
    return parsed.ok() && is_about(parsed.value(), "blank");
}

NavigationVerdict classify_navigation(std::string_view url, const std::vector<std::string>& trusted_hosts,
                                      NavigationFrame frame) {
    auto parsed = url::Url::parse(url);
    if (!parsed.ok()) return NavigationVerdict::Stay;
    const url::Url& address = parsed.value();

    const std::string& scheme = address.scheme();
    if (scheme == context::kAppScheme) return NavigationVerdict::Stay;
    // Frames begin on these documents: they load nothing from anywhere. In
    // the main frame one would only blank out the service's page.
    if (is_about(address, "blank") || is_about(address, "srcdoc"))
        return frame == NavigationFrame::Main ? NavigationVerdict::Drop : NavigationVerdict::Stay;
    if (frame == NavigationFrame::Sub && is_trusted_blob(address, trusted_hosts))
        return NavigationVerdict::Stay;
    if (is_withheld_scheme(scheme)) return NavigationVerdict::Drop;
    if (scheme != "http" && scheme != "https") return NavigationVerdict::External;

    if (!address.has_host()) return NavigationVerdict::Stay;
    std::string host = folded_host(address);

    if (scheme == "http" && !is_loopback_host(host)) return NavigationVerdict::External;

    if (std::find(IDENTITY_PROVIDER_HOSTS.begin(), IDENTITY_PROVIDER_HOSTS.end(), host) !=
        IDENTITY_PROVIDER_HOSTS.end())
        return NavigationVerdict::SignIn;

    if (is_trusted(host, trusted_hosts))
        return address.pathname() == kSignInPath ? NavigationVerdict::SignIn : NavigationVerdict::Stay;

    return NavigationVerdict::External;
}

NavigationVerdict classify_new_window(std::string_view url, const std::vector<std::string>& trusted_hosts) {
    if (classify_navigation(url, trusted_hosts) == NavigationVerdict::SignIn)
        return NavigationVerdict::SignIn;
    auto parsed = url::Url::parse(url);
    if (parsed.ok() && is_withheld_scheme(parsed.value().scheme())) return NavigationVerdict::Drop;
    return NavigationVerdict::External;
}

}  // namespace brindal::app
