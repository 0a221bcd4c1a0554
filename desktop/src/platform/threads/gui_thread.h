// A guard for code that touches widgets. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/fatal.h"
#include "platform/threads/main_thread.h"

namespace brindal::platform {

// Widget code called off the GUI thread is a programming error.
inline void require_gui_thread(std::string_view what) {
    if (!is_main_thread()) fatal(std::string(what) + " must be called on the GUI thread");
}

}  // namespace brindal::platform
