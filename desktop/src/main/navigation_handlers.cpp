#include "main/navigation_handlers.h"

#include "base/diagnostic.h"
#include "main/navigation_policy.h"
#include "main/sign_in.h"
#include "platform/process/opener.h"
#include "url/url.h"

namespace brindal::app {
namespace {

// Names the scheme only: the address is the page's to choose and may be long
// or carry what the page put in it.
void report_dropped(const std::string& url) {
    auto parsed = url::Url::parse(url);
    write_diagnostic("[navigation] dropped an address with the scheme ",
                     parsed.ok() ? parsed.value().scheme() : "");
}

// Shared by both handlers of the one main window: a page must not get round
// it by asking for new windows in between.
NavigationVerdict limited(NavigationVerdict verdict, const std::string& url, UserGesture gesture) {
    static HandOffLimit limit;
    return limit_hand_off(verdict, url, gesture, limit, HandOffLimit::Clock::now());
}

}  // namespace

bool on_navigation(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, NavigationFrame frame, UserGesture gesture) {
    switch (limited(classify_navigation(url, trusted_hosts, frame), url, gesture)) {
        case NavigationVerdict::Stay:
            return true;
        case NavigationVerdict::External:
            (void)platform::open_url(url);
            return false;
        case NavigationVerdict::SignIn:
            start_sign_in(app);
            return false;
        case NavigationVerdict::Drop:
            report_dropped(url);
            return false;
    }
    return false;
}

void on_new_window(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, UserGesture gesture) {
    if (is_blank_page(url)) return;
    switch (limited(classify_new_window(url, trusted_hosts), url, gesture)) {
        case NavigationVerdict::SignIn:
            start_sign_in(app);
            break;
        case NavigationVerdict::Drop:
            report_dropped(url);
            break;
        case NavigationVerdict::Stay:
        case NavigationVerdict::External:
            (void)platform::open_url(url);
            break;
    }
}

}  // namespace brindal::app
