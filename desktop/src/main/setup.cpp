/*
 * Builds the main window and what surrounds it in a fixed order: the window with its navigation,
 * load and new-window callbacks, the Shell state read from the window's first address, the app
 * menu, the tray with its update items, the global shortcut, the background update thread and
 * finally the window-event handler. Each step that returns an error ends setup with that error,
 * and the steps after it are not run. Each callback holds its own copy of the trusted hosts. One
 * PageRecovery is shared by on_page_shown and the window-event handler, so the addresses shown
 * feed the recovery after a web process ends. The Shell state is stored before any handler that
 * reads it through app.state<Shell>() is installed.
 */
#include "main/setup.h"

#include "base/build_config.h"
#include "main/init_script.h"
#include "main/menu_actions.h"
#include "main/menus.h"
#include "main/navigation_handlers.h"
#include "main/page_recovery.h"
#include "main/shortcut.h"
#include "main/state.h"
#include "main/tray.h"
#include "main/window_helpers.h"
#include "platform/threads/tasks.h"
#include "platform/window/window.h"
#include "platform/window_state/window_state.h"
#include "updates/preference.h"
#include "updates/tasks.h"
#include "updates/update_state.h"
#include "url/url.h"

namespace brindal::app {

namespace {

// Stack size of the background update thread: 2 * 1024 * 1024 = 2,097,152 bytes.
constexpr size_t kDefaultStack = 2 * 1024 * 1024;

// Reads text[at] and text[at + 1] as one byte, high digit first, taking lower-case, upper-case and
// decimal digits: "3f" gives 3 * 16 + 15 = 63. Being constexpr, it is evaluated while compiling
// here.
constexpr uint8_t hex_byte(std::string_view text, size_t at) {
    auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; };
    return static_cast<uint8_t>(digit(text[at]) * 16 + digit(text[at + 1]));
}

constexpr std::string_view kBackgroundText = build_config::kShellPageBackground;
// Guarantees the offsets 1, 3 and 5 read below lie inside the text.
static_assert(kBackgroundText.size() == 7 && kBackgroundText[0] == '#', "the background is #rrggbb");

// The shell page's --bg: the window shows it before the page has painted.
constexpr platform::Rgb kShellPageBackground{hex_byte(kBackgroundText, 1), hex_byte(kBackgroundText, 3),
                                             hex_byte(kBackgroundText, 5)};

// Hands the tray's two update items to Updates. Handles held before are
// released after the lock, as no lock is held across a menu call.
void keep_update_items(const platform::App& app, const TrayUpdateItems& items) {
    // Copies, not references: after the swaps these locals hold the handles kept before, which are
    // destroyed only when the function returns, after the inner block has released the lock.
    auto check = items.check_updates;
    auto automatic = items.auto_updates;
    {
        auto updates = updates::lock_update_state(app);
        std::swap(updates->check_menu_item, check);
        std::swap(updates->auto_menu_item, automatic);
    }
}

}  // namespace

Result<void> setup_app(const platform::App& app, std::string base_url,
                       std::vector<std::string> trusted_hosts) {
    // The shell page's first act is to reach the service: its name is
    // resolved while the web process is still starting.
    if (auto base = url::Url::parse(base_url)) app.prefetch_dns(base.value().hostname());

    platform::WindowSpec spec;
    spec.label = std::string(kMainWindowLabel);
    spec.app_page = "index.html";
    spec.title = "Brindal";
    spec.width = 1120;
    spec.height = 800;
    spec.min_width = 380;
    spec.min_height = 480;
    // The init script is built from base_url, so it must be added before base_url goes out of use.
    spec.main_frame_scripts.push_back(main_window_init_script(base_url));
    spec.background = kShellPageBackground;
    // Each callback captures app and its own copy of the hosts; on_new_window below moves
    // trusted_hosts, so it has to stay the last one to capture it.
    spec.on_navigation = [app, hosts = trusted_hosts](const std::string& url, NavigationFrame frame,
                                                      UserGesture gesture) {
        return on_navigation(app, hosts, url, frame, gesture);
    };
    // Shared because both on_page_shown and the window-event handler keep it after setup_app
    // returns.
    auto recovery = std::make_shared<PageRecovery>();
    // Returns show_load_failure's answer: true when the window was sent to the shell page's
    // offline screen.
    spec.on_load_failed = [app, hosts = trusted_hosts](const std::string& url) {
        return show_load_failure(app, hosts, url);
    };
    spec.on_page_shown = [recovery, hosts = trusted_hosts](const std::string& url) {
        note_page_shown(*recovery, hosts, url);
    };
    spec.on_new_window = [app, hosts = std::move(trusted_hosts)](const std::string& url,
                                                                 UserGesture gesture) {
        on_new_window(app, hosts, url, gesture);
    };
    // spec is moved here and must not be used after this line.
    auto window = app.build_window(std::move(spec));
    if (!window) return std::move(window).take_error();
    (void)platform::restore_window_state(app, window.value(), platform::StateFlags::All);

    // The window's current address is the shell page loaded from app_page; its href becomes
    // Shell::shell_url, to which shell_page_address later appends its query, and setup fails if it
    // cannot be read or parsed.
    auto address = window.value().url();
    if (!address) return std::move(address).take_error();
    auto shell = url::Url::parse(address.value());
    if (!shell) return std::move(shell).take_error();
    app.manage_keep_existing(std::make_shared<Shell>(Shell{shell.value().href()}));

    auto menu = app_menu(app);
    if (!menu) return std::move(menu).take_error();
    if (auto installed = app.set_app_menu(std::move(menu).value()); !installed) return installed;
    // Attached only once the menu is installed.
    app.on_menu_event(handle_menu_event);
    (void)window.value().hide_menu_bar();

    // The items are built knowing whether automatic updates are enabled, and stored in the update
    // state before the tray menu takes them.
    auto update_items = tray_update_items(app, updates::automatic_updates_enabled(app));
    if (!update_items) return std::move(update_items).take_error();
    keep_update_items(app, update_items.value());
    auto tray = tray_menu(app, update_items.value());
    if (!tray) return std::move(tray).take_error();
    if (auto built = build_tray_icon(app, std::move(tray).value()); !built) return built;

    add_global_shortcut(app);

    // The lambda holds its own copy of app; the thread runs run_background_update_checks with the
    // default 2 MiB stack.
    platform::spawn_with_stack([app] { updates::run_background_update_checks(app); }, kDefaultStack);

    // Installed last, once the Shell state and recovery exist: a WebProcessEnded event goes to
    // recover_main_page, every other event to handle_window_event.
    window.value().on_window_event([app, recovery](const platform::WindowEvent& event) {
        if (event.kind == platform::WindowEvent::Kind::WebProcessEnded) {
            recover_main_page(app, *recovery, event.web_process_end);
        } else {
            handle_window_event(app, event);
        }
    });
    return success();
}

}  // namespace brindal::app
