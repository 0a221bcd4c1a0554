// The frame a navigation is for and whether the user asked for it: shared by
// the window and the navigation policy, which must not see the rest of the
// window's header. Any thread.
#pragma once

namespace brindal::platform {

// Which frame a navigation is for, as far as the web view tells.
enum class NavigationFrame {
    Unknown,
    Main,
    Sub,
};

// Whether the user asked for a navigation (a click, a key press), as the
// web view tells.
enum class UserGesture {
    Absent,
    Present,
};

}  // namespace brindal::platform
