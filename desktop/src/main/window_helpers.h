// Helpers through which every part of the program acts on window "main".
// show_main_window: any thread. The others: GUI thread.
#pragma once

#include <string>
#include <string_view>

#include "context/main_labels.h"
#include "platform/app/app.h"
#include "platform/window/window.h"

namespace brindal::app {

using context::kMainWindowLabel;

// Show, unminimize and focus window "main" (when it exists), then release a
// deferred update notice. `activation_token`: that of the launch asking.
void show_main_window(const platform::App& app, std::string activation_token = {});
// Navigate window "main" to `address` when it parses, then show it; nothing
// at all when the window is missing.
void load_in_main_window(const platform::App& app, std::string_view address);
// Hand `address` to the desktop's default handler; failures are ignored.
void open_external(const platform::App& app, std::string_view address);
// Multiply the zoom factor, kept within 0.5 and 3.0.
void zoom_by(const platform::App& app, double factor);
// The event handler of window "main".
void handle_window_event(const platform::App& app, const platform::WindowEvent& event);

}  // namespace brindal::app
