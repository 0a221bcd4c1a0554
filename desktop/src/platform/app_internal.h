// The application's shared record behind every App handle. Platform-internal:
// only platform sources include it. Fields marked (gui) are touched on the
// GUI thread only; the others are guarded by `mutex`.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "context/app_context.h"
#include "platform/app.h"
#include "platform/menu.h"
#include "platform/process.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace brindal::platform {

struct AppInner {
    std::mutex mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
    std::map<std::string, std::shared_ptr<TrayState>, std::less<>> trays;

    std::unique_ptr<context::AppContext> context;
    std::vector<std::shared_ptr<Plugin>> plugins;
    std::function<Result<void>(const App&)> setup;

    // (gui) the application-wide menu and its listener.
    std::shared_ptr<Menu> app_menu;
    std::function<void(const App&, std::string_view)> menu_listener;

    LaunchRecord launch;

    std::atomic<int> exit_code{0};
    std::atomic<bool> restart_requested{false};
    // Set by the restart before restart_requested, read after it.
    std::function<void(const std::string&)> on_relaunch_failure;
    std::atomic<bool> loop_running{false};
    std::atomic<bool> exiting{false};
};

// Attaches the application menu as a menu bar to a window built without a
// menu of its own (menu.cpp). GUI thread.
void attach_app_menu(const App& app, WindowState& window);

// Hides a window's menu bar, now and for any menu attached later; the menu
// stays attached. GUI thread.
void hide_window_menu_bar(WindowState& window);

// Delivers an activated item's id to the application-wide listener. GUI thread.
void dispatch_menu_event(const App& app, std::string_view id);

// Releases tray icons and windows before the process ends. GUI thread.
void release_trays(const App& app);

}  // namespace brindal::platform
