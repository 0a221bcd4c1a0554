// The hooks through which the update feature reaches the running
// application (state, windows, tray, dialogs, network, installer), gathered
// in one record so that checks, downloads and installs also run without a
// display (tests put their own hooks in). Built on any thread, once for each
// task; a built record may be used from any thread but the GUI thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/bundle_type.h"
#include "base/result.h"
#include "platform/app/app.h"
#include "platform/dialogs/dialogs.h"
#include "updater/format/semver.h"
#include "updater/format/update_record.h"
#include "updater/net/download.h"
#include "updater/updater.h"
#include "updates/update_state.h"

namespace brindal::updates {

struct UpdateHooks {
    Updates* updates = nullptr;
    std::atomic<bool>* quitting = nullptr;
    std::atomic<bool>* installing = nullptr;  // beside `quitting`, for the install's time only

    updater::UpdaterSettings updater_settings;  // as the updater plugin read them
    updater::Version current_version;
    BundleType bundle_type = BundleType::Unknown;
    std::optional<std::string> appimage_path;
    // The program file as it was at start: once a package tool has renamed a
    // new file over it, the running process no longer names it.
    Result<std::string> executable_path{std::string()};
    std::string service_host;  // the host of the service base URL

    // Shows a dialog and waits for the answer (true: the ok button).
    std::function<bool(const platform::DialogRequest&)> show_dialog;
    std::function<bool()> is_main_window_visible;
    std::function<bool()> automatic_updates_enabled;
    std::function<void(const std::string& url)> open_url;  // failures ignored
    std::function<void(const std::string& text)> set_tray_tooltip;
    std::function<void(const std::string& text)> set_update_menu_label;
    // Downloads the record's file and checks its signature.
    std::function<Result<updater::ByteBuffer>(const updater::UpdateRecord&, const updater::ProgressFn&)>
        fetch_update;
    std::function<Result<void>(std::string_view bytes, BundleType, const std::filesystem::path&)> install;
    // Ends the program and starts it again. Does not return in the program.
    std::function<void()> restart;
    // Runs `task` detached, on a thread of its own.
    std::function<void(std::function<void()> task)> spawn;
};

// The hooks of the running application: its state, compiled-in settings,
// windows, tray, dialogs, updater and task runtime.
UpdateHooks update_hooks(const platform::App& app);

}  // namespace brindal::updates
