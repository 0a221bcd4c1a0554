/*
 * Brings the main window back to a usable page after a failed load or an ended web process by
 * sending it to the shell page with query flags. note_page_shown remembers each service address
 * the window shows, and show_load_failure and recover_main_page pass that address as the shell
 * page's return target. recover_main_page asks PageDeaths whether ends come too often and, if so,
 * opens the stopped screen instead of a check. The shell page's address comes from the Shell state
 * that setup_app stores, so these functions need setup to have run.
 */
#include "main/page_recovery.h"

#include "base/diagnostic.h"
#include "main/navigation_policy.h"
#include "main/state.h"
#include "main/window_helpers.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace brindal::app {

// Appends pairs after a '?', so shell_url is expected to carry no query of its own; Stopped with a
// return address gives shell_url?offline=stopped&return= followed by the encoded address, and
// Check with no address gives shell_url unchanged.
std::string shell_page_address(std::string_view shell_url, ShellStart start, std::string_view return_to) {
    std::string address(shell_url);
    char separator = '?';
    auto add = [&](std::string_view pair) {
        address += separator;
        address += pair;
        separator = '&';
    };
    if (start == ShellStart::Unreachable) add("offline");
    if (start == ShellStart::Stopped) add("offline=stopped");
    if (!return_to.empty()) {
        std::string pair = "return=";
        url::append_percent_encoded(pair, return_to, url::EncodeSet::Component);
        add(pair);
    }
    return address;
}

bool is_service_address(std::string_view url, const std::vector<std::string>& trusted_hosts) {
    auto parsed = url::Url::parse(url);
    // Requiring https also turns away the shell page's own app-scheme address and http loopback
    // hosts, both of which classify_navigation would keep as Stay.
    if (!parsed || parsed.value().scheme() != "https") return false;
    // Asked as the main frame, about:blank and about:srcdoc come back as Drop and the sign-in path
    // as SignIn, so only non-sign-in pages on trusted hosts count.
    return classify_navigation(url, trusted_hosts, NavigationFrame::Main) == NavigationVerdict::Stay;
}

void note_page_shown(PageRecovery& recovery, const std::vector<std::string>& trusted_hosts,
                     const std::string& url) {
    if (is_service_address(url, trusted_hosts)) recovery.last_service_address = url;
}

bool show_load_failure(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                       const std::string& url) {
    // A failure of the shell page itself returns false here, so a failing shell page is never
    // reloaded in a loop; false leaves the failure to the caller.
    if (!is_service_address(url, trusted_hosts)) return false;
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return false;
    return window->navigate(shell_page_address(app.state<Shell>().shell_url, ShellStart::Unreachable, url))
        .ok();
}

std::string web_process_end_line(platform::WebProcessEnd end) {
    std::string reason;
    switch (end) {
        case platform::WebProcessEnd::Crashed:
            reason = "it crashed";
            break;
        case platform::WebProcessEnd::ExceededMemoryLimit:
            reason = "it exceeded its memory limit";
            break;
        case platform::WebProcessEnd::Terminated:
            reason = "it was terminated";
            break;
    }
    return "[window] the page's web process ended: " + reason;
}

void recover_main_page(const platform::App& app, PageRecovery& recovery, platform::WebProcessEnd end) {
    write_diagnostic(web_process_end_line(end));
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    // A page that keeps taking its process down would be loaded for ever:
    // the user says when to try again.
    ShellStart start =
        recovery.deaths.note(PageDeaths::Clock::now()) ? ShellStart::Check : ShellStart::Stopped;
    (void)window->navigate(
        shell_page_address(app.state<Shell>().shell_url, start, recovery.last_service_address));
}

}  // namespace brindal::app
