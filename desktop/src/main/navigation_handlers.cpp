#include "main/navigation_handlers.h"

#include "main/navigation_policy.h"
#include "main/sign_in.h"
#include "platform/opener.h"

namespace brindal::app {

bool on_navigation(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url, NavigationFrame frame) {
    switch (classify_navigation(url, trusted_hosts, frame)) {
        case NavigationVerdict::Stay:
            return true;
        case NavigationVerdict::External:
            (void)platform::open_url(url);
            return false;
        case NavigationVerdict::SignIn:
            start_sign_in(app);
            return false;
    }
    return false;
}

void on_new_window(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                   const std::string& url) {
    if (is_blank_page(url)) return;
    if (classify_navigation(url, trusted_hosts) == NavigationVerdict::SignIn) {
        start_sign_in(app);
    } else {
        (void)platform::open_url(url);
    }
}

}  // namespace brindal::app
