// The keys a window answers itself: leaving full screen, and undo and redo
// in its web view. Platform-internal; GUI thread only.
#pragma once

namespace brindal::platform {

struct WindowState;

// Connects the window's and its web view's key handlers; `state` outlives them.
void connect_window_keys(WindowState& state);

}  // namespace brindal::platform
