// Bringing the main window's page back after its web process ended.
// PageDeaths: pure, one thread at a time. recover_main_page: GUI thread.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/window.h"

namespace brindal::app {

// How many ends of the web process within a minute leave the window on the
// shell page's offline screen instead of loading the service again.
inline constexpr size_t kDeathsBeforeGivingUp = 3;
inline constexpr std::chrono::seconds kDeathWindow{60};

// The shell page's query that opens it on its offline screen, with no check.
inline constexpr std::string_view kOfflineQuery = "?offline";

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

// The one line on standard error for an end.
std::string web_process_end_line(platform::WebProcessEnd end);

// Reports the end and loads the shell page again, as "reconnect" does but
// without showing a hidden window; after too many ends, on its offline screen.
void recover_main_page(const platform::App& app, PageDeaths& deaths, platform::WebProcessEnd end);

}  // namespace brindal::app
