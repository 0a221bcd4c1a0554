// The shell's managed state. Any thread, each under its own rule.
#pragma once

#include "base/quitting.h"

#include <mutex>
#include <string>

namespace brindal::app {

// The main web view's zoom factor, 1.0 at start, within 0.5 to 3.0.
struct ZoomLevel {
    std::mutex mutex;
    double level = 1.0;
};

// The address of the shell page as the main window reported it at setup.
struct Shell {
    std::string shell_url;
};

}  // namespace brindal::app
