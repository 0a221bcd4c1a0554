#include "main/page_recovery.h"

#include "base/diagnostic.h"
#include "main/state.h"
#include "main/window_helpers.h"

namespace brindal::app {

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

void recover_main_page(const platform::App& app, PageDeaths& deaths, platform::WebProcessEnd end) {
    write_diagnostic(web_process_end_line(end));
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    std::string shell = app.state<Shell>().shell_url;
    // A page that keeps taking its process down would be loaded for ever:
    // the user says when to try again.
    if (!deaths.note(PageDeaths::Clock::now())) shell += kOfflineQuery;
    (void)window->navigate(shell);
}

}  // namespace brindal::app
