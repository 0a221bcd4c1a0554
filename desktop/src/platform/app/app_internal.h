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
#include "platform/app/app.h"
#include "platform/menus/menu.h"
#include "platform/process/process.h"
#include "platform/tray/tray.h"
#include "platform/window/window.h"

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

}  // namespace brindal::platform
