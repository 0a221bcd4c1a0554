// Where a navigation of the main window goes: the window, the system browser or a sign-in. Pure; any thread.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/navigation_frame.h"

namespace brindal::app {

enum class NavigationVerdict {
    Stay,      // load it in the window
    External,  // open it in the system browser instead
    SignIn,    // start a browser sign-in instead
    Drop,      // neither load it nor hand it to the desktop
};

using platform::NavigationFrame;
using platform::UserGesture;

// The identity provider's account hosts: every address on them is a sign-in.
inline constexpr std::array<std::string_view, 2> IDENTITY_PROVIDER_HOSTS = {"accounts.google.com",
                                                                            "accounts.youtube.com"};

// The service's sign-in step on a trusted host.
inline constexpr std::string_view kSignInPath = "/sign-in/google";

// Decides for the text of an address the window is about to load (or was
// asked to open in a new window). `trusted_hosts` is the list of
// build_trusted_hosts.
NavigationVerdict classify_navigation(std::string_view url, const std::vector<std::string>& trusted_hosts,
                                      NavigationFrame frame = NavigationFrame::Unknown);

// A new-window request: SignIn, External, or Drop for an address the
// desktop's opener must never be handed (one a page made, a local file,
// script, or a page of this program).
NavigationVerdict classify_new_window(std::string_view url, const std::vector<std::string>& trusted_hosts);

// Counts the hand-offs to the desktop. A user gesture hands over one
// address; what the same burst asks for after it is counted as if no
// gesture had asked. Not thread-safe: one owner.
class HandOffLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{1};

    // True, and counted, when no hand-off was allowed within kInterval before `now`.
    bool allow(Clock::time_point now);
    // True, and counted for both, when no gesture's hand-off was allowed
    // within kInterval before `now`.
    bool allow_gesture(Clock::time_point now);

private:
    std::optional<Clock::time_point> m_last;
    std::optional<Clock::time_point> m_last_gesture;
};

// A verdict that hands `url` to the desktop (External, SignIn) goes on when
// a gesture asked for it and `limit` let no gesture's hand-off through within
// the last second. Otherwise it becomes Drop when its scheme is not http,
// https, mailto or tel, or when `limit` has let another hand-off through
// within the last second. Every other verdict stays.
NavigationVerdict limit_hand_off(NavigationVerdict verdict, std::string_view url, UserGesture gesture,
                                 HandOffLimit& limit, HandOffLimit::Clock::time_point now);

// "about:blank" with any query or fragment: a new window for it would show
// nothing, so none is opened anywhere.
bool is_blank_page(std::string_view url);

}  // namespace brindal::app
