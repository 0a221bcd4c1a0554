// Bringing the main window's page back after its load failed or its web
// process ended. PageDeaths and the address helpers: pure, one thread at a
// time. The rest: GUI thread.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/app.h"
#include "platform/window/window.h"

namespace brindal::app {

// How many ends of the web process within a minute leave the window on the
// shell page's offline screen instead of loading the service again.
inline constexpr size_t kDeathsBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kDeathWindow{60};

class PageDeaths {
public:
    using Clock = std::chrono::steady_clock;
    // Notes one end at `now`; true while the page may be loaded again by
    // itself, false once ends come too often for that to help.
    bool note(Clock::time_point now) {
        while (!m_recent.empty() && now - m_recent.front() >= kDeathWindow) m_recent.pop_front();
        m_recent.push_back(now);
        return m_recent.size() < kDeathsBeforeGivingUp;
    }

private:
    std::deque<Clock::time_point> m_recent;
};

// How the shell page opens: checking the service, or on its offline screen
// at once, saying the service could not be reached or the page stopped.
enum class ShellStart { Check, Unreachable, Stopped };

// The shell page's address for `start`; with `return_to`, the page goes
// there instead of the service's home once the check has succeeded.
std::string shell_page_address(std::string_view shell_url, ShellStart start, std::string_view return_to = {});

// An address of the service the window keeps and may come back to: https
// on a trusted host, and not a sign-in.
bool is_service_address(std::string_view url, const std::vector<std::string>& trusted_hosts);

// What the main window's page recovery remembers.
struct PageRecovery {
    PageDeaths deaths;
    std::string last_service_address;  // the last one the window showed
};

// Remembers `url` when it is an address of the service.
void note_page_shown(PageRecovery& recovery, const std::vector<std::string>& trusted_hosts,
                     const std::string& url);

// A failed load of an address of the service opens the shell page's offline
// screen, whose "Try again" comes back to it; true when it did.
bool show_load_failure(const platform::App& app, const std::vector<std::string>& trusted_hosts,
                       const std::string& url);

// The one line on standard error for an end.
std::string web_process_end_line(platform::WebProcessEnd end);

// Reports the end and loads the shell page again, as "reconnect" does but
// without showing a hidden window, coming back to the last address of the
// service shown; after too many ends, on its offline screen.
void recover_main_page(const platform::App& app, PageRecovery& recovery, platform::WebProcessEnd end);

}  // namespace brindal::app
