/*
 * Builds the UpdateHooks record for the running application. It holds pointers into the app's
 * shared Updates and Quitting state, and values read once at build time: version, bundle type,
 * AppImage path, program path and service host. It also holds callables that bind dialogs, window
 * visibility, the preference, URL opening, tray changes, download, install, restart and task
 * spawning to this app. Each lambda holds its own copy of `app`.
 */
#include "updates/update_hooks.h"

#include "base/build_config.h"
#include "base/quitting.h"
#include "context/app_context.h"
#include "platform/process/opener.h"
#include "platform/threads/tasks.h"
#include "updater/install/install.h"
#include "updates/diagnostics.h"
#include "updates/download.h"
#include "updates/preference.h"
#include "updates/updater_plugin.h"
#include "url/url.h"

namespace brindal::updates {

namespace {

// The host of the service base URL, which is "https://" and the compiled-in host.
std::string service_host() {
    auto parsed = url::Url::parse("https://" + std::string(build_config::kServiceHost));
    // If the compiled-in host does not parse as a URL with a host, it is used as written.
    if (parsed && parsed.value().has_host()) return parsed.value().hostname();
    return std::string(build_config::kServiceHost);
}

}  // namespace

UpdateHooks update_hooks(const platform::App& app) {
    UpdateHooks hooks;
    hooks.updates = &app.state<Updates>();
    hooks.quitting = &app.state<Quitting>().value;
    // The installing flag lives beside quitting in the same Quitting state, so both pointers stay
    // valid for the application's life.
    hooks.installing = &app.state<Quitting>().installing;
    hooks.updater_settings = app.state<UpdaterPluginSettings>().settings;
    hooks.current_version = app.context().package.version;
    hooks.bundle_type = app.bundle_type();
    if (auto appimage = app.appimage_path()) hooks.appimage_path = appimage->string();
    // The program path is read when the hooks are built; if it cannot be read, the error is kept
    // in the Result instead of a path.
    if (auto executable = app.executable_path()) {
        hooks.executable_path = executable.value().string();
    } else {
        hooks.executable_path = std::move(executable).take_error();
    }
    hooks.service_host = service_host();

    hooks.show_dialog = [](const platform::DialogRequest& request) {
        return platform::show_and_wait(request);
    };
    hooks.is_main_window_visible = [app] { return is_main_window_visible(app); };
    hooks.automatic_updates_enabled = [app] { return automatic_updates_enabled(app); };
    hooks.open_url = [](const std::string& url) { (void)platform::open_url(url); };
    hooks.set_tray_tooltip = [app](const std::string& text) { set_tray_tooltip(app, text); };
    hooks.set_update_menu_label = [app](const std::string& text) { set_update_menu_label(app, text); };
    hooks.fetch_update = updater::download_and_verify;
    hooks.install = updater::install_update;
    hooks.restart = [app] {
        // A restart failure reaches only the "[updates] restart failed" diagnostic line.
        app.restart([](const std::string& error) { report_update_failure("restart failed", error); });
    };
    // The task is moved into platform::spawn, so the caller's copy is left empty.
    hooks.spawn = [](std::function<void()> task) { platform::spawn(std::move(task)); };
    return hooks;
}

}  // namespace brindal::updates
