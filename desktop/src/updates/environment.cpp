/*
 * Builds an UpdateEnvironment from the running application and offers forms of the update
 * operations that take the App. update_environment fills the state pointers, the current version,
 * the bundle type, the optional AppImage path and the service host. It also binds dialogs, window
 * visibility, the preference, URL opening, tray changes, download, install, restart and failure
 * reporting to the app. Each App wrapper at the end builds a fresh environment for its call and
 * forwards its arguments to the operation of the same name.
 */
#include "updates/environment.h"

#include "base/build_config.h"
#include "base/quitting.h"
#include "context/app_context.h"
#include "platform/opener.h"
#include "updater/install/install.h"
#include "updates/check.h"
#include "updates/dialogs.h"
#include "updates/download.h"
#include "updates/install.h"
#include "updates/preference.h"
#include "updates/tasks.h"
#include "updates/updater_plugin.h"
#include "url/url.h"

namespace brindal::updates {

namespace {

// The host of the service base URL, which is "https://" and the compiled-in host.
std::string service_host() {
    // Adding a scheme lets the URL parser split out the hostname; when parsing fails or finds no
    // host, the compiled-in string is used as written.
    auto parsed = url::Url::parse("https://" + std::string(build_config::kServiceHost));
    if (parsed && parsed.value().has_host()) return parsed.value().hostname();
    return std::string(build_config::kServiceHost);
}

}  // namespace

UpdateEnvironment update_environment(const platform::App& app) {
    UpdateEnvironment env;
    // The environment holds raw pointers into the app's state, so it must not outlive the
    // application.
    env.updates = &app.state<Updates>();
    env.quitting = &app.state<Quitting>().value;
    env.updater_settings = app.state<UpdaterPluginSettings>().settings;
    env.current_version = app.context().package.version;
    env.bundle_type = app.bundle_type();
    if (auto appimage = app.appimage_path()) env.appimage_path = appimage->string();
    env.service_host = service_host();

    env.show_dialog = [](const platform::DialogRequest& request) { return platform::show_and_wait(request); };
    // These lambdas capture `app` by value, so the built environment does not depend on the
    // caller's reference.
    env.is_main_window_visible = [app] { return is_main_window_visible(app); };
    env.automatic_updates_enabled = [app] { return automatic_updates_enabled(app); };
    env.open_url = [](const std::string& url) { (void)platform::open_url(url); };
    env.set_tray_tooltip = [app](const std::string& text) { set_tray_tooltip(app, text); };
    env.set_update_menu_label = [app](const std::string& text) { set_update_menu_label(app, text); };
    env.fetch_update = updater::download_and_verify;
    env.install = updater::install_update;
    env.restart = [app] { app.restart(); };
    env.spawn_install_failure_report = [app](std::string version) {
        spawn_install_failure_report(app, std::move(version));
    };
    return env;
}

// The operations as the rest of the program calls them, on the running application.

void run_update_check(const platform::App& app, bool interactive) {
    // A fresh environment is built for each call, so values read at build time, such as the
    // current version, are current for this call.
    run_update_check(update_environment(app), interactive);
}

bool ask_dialog(const platform::App& app, std::string title, std::string message, std::string ok_label,
                std::string cancel_label) {
    return ask_dialog(update_environment(app), std::move(title), std::move(message), std::move(ok_label),
                      std::move(cancel_label));
}

void message_dialog(const platform::App& app, std::string title, std::string message,
                    platform::MessageKind kind) {
    message_dialog(update_environment(app), std::move(title), std::move(message), kind);
}

void prompt_restart(const platform::App& app, std::string_view version) {
    prompt_restart(update_environment(app), version);
}

void download_update(const platform::App& app, updater::UpdateRecord record, bool interactive) {
    download_update(update_environment(app), std::move(record), interactive);
}

void install_pending_update(const platform::App& app, bool restart) {
    install_pending_update(update_environment(app), restart);
}

void report_install_failure(const platform::App& app, std::string version) {
    report_install_failure(update_environment(app), std::move(version));
}

}  // namespace brindal::updates
