// The page-command channel of a window's web view: every call a page makes
// is checked against the compiled-in grants before anything runs. GUI thread.
#pragma once

#include "platform/app/app.h"

namespace brindal::platform {

struct WindowState;

// Registers the channel on the window's web view before its first page loads.
void install_page_commands(const App& app, WindowState& window);

}  // namespace brindal::platform
