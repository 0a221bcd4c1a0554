/*
 * Acts on window "main" by its label: each helper looks the window up afresh and leaves it alone
 * when it is gone, and the results of window calls are dropped. Showing the window also releases
 * an update notice that was held back, by starting an update check. Zoom changes go through the
 * shared ZoomLevel under its lock. A close request only hides the window unless a quit is under
 * way with no install running.
 */
#include "main/window_helpers.h"

#include "main/state.h"
#include "main/tray.h"
#include "main/zoom.h"
#include "platform/process/opener.h"
#include "platform/tray/tray.h"
#include "updates/tasks.h"
#include "updates/update_state.h"
#include "url/url.h"

namespace brindal::app {

void show_main_window(const platform::App& app, std::string activation_token) {
    if (auto window = app.get_window(kMainWindowLabel)) {
        (void)window->show();
        (void)window->unminimize();
        (void)window->set_focus(std::move(activation_token));
    }
    // The flag is read and cleared under the update-state lock, so two callers cannot both see it
    // set and start two checks; the check is started only after that lock is dropped.
    bool deferred;
    {
        auto updates = updates::lock_update_state(app);
        deferred = updates->notice_deferred;
        updates->notice_deferred = false;
    }
    if (deferred) updates::spawn_update_check(app);
}

void load_in_main_window(const platform::App& app, std::string_view address) {
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    // An address that does not parse leaves the page as it is, but the window is still shown.
    if (auto parsed = url::Url::parse(address)) (void)window->navigate(parsed.value().href());
    show_main_window(app);
}

void open_external(const platform::App&, std::string_view address) {
    (void)platform::open_url(address);
}

void zoom_by(const platform::App& app, double factor) {
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    auto& zoom = app.state<ZoomLevel>();
    // Held across the request so that two changes cannot interleave.
    auto lock = lock_zoom_level(zoom);
    // At 2.9, zooming in gives 2.9 × 1.1 = 3.19, which is clamped to 3.0 before it is stored and
    // sent to the window.
    zoom.level = next_zoom_level(zoom.level, factor);
    (void)window->set_zoom(zoom.level);
}

void handle_window_event(const platform::App& app, const platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (event.kind == Kind::CloseRequested) {
        // An install that is still running may yet be refused, and the
        // program then runs on: the window only hides until it is done.
        const auto& quitting = app.state<Quitting>();
        // The close goes ahead only when a quit was asked for and no install is running; otherwise
        // the window is hidden and the process keeps running.
        if (!quitting.value.load() || quitting.installing.load()) {
            event.keep_open();
            if (auto window = app.get_window(kMainWindowLabel)) (void)window->hide();
        }
    } else if (event.kind == Kind::ThemeChanged) {
        // Without a tray nothing happens.
        if (auto tray = app.tray_by_id(context::kMainTrayId)) (void)tray->set_icon(tray_icon_for_theme(app));
    }
}

}  // namespace brindal::app
