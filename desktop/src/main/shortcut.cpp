/*
 * Registers the global toggle shortcut and answers its presses by hiding or showing the main
 * window. add_global_shortcut hands toggle_main_window to the shortcut layer as its handler; a
 * failure to add the plugin or register the shortcut is written out as a diagnostic and setup goes
 * on. toggle_main_window hides only when both the visibility and the focus queries answered true;
 * every other answer shows the window.
 */
#include "main/shortcut.h"

#include <string_view>

#include "base/diagnostic.h"
#include "main/window_helpers.h"
#include "platform/window/window.h"

namespace brindal::app {

namespace {

constexpr std::string_view kPluginUnavailableLine = "[shortcut] plugin unavailable: ";
constexpr std::string_view kShortcutTakenLine = "[shortcut] Ctrl/Cmd+Shift+Space is taken by another app: ";

}  // namespace

void add_global_shortcut(const platform::App& app) {
    // toggle_main_window is the handler the shortcut layer calls on each shortcut event.
    auto shortcuts = platform::GlobalShortcuts::add(app, toggle_main_window);
    if (!shortcuts) {
        write_diagnostic(kPluginUnavailableLine, shortcuts.error());
        return;
    }
    if (auto registered = shortcuts.value()->register_shortcut(toggle_shortcut); !registered) {
        write_diagnostic(kShortcutTakenLine, registered.error());
    }
}

void toggle_main_window(const platform::App& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState state) {
    // Releases and any other shortcut are ignored; with no main window there is nothing to toggle.
    if (state != platform::ShortcutState::Pressed || shortcut != toggle_shortcut) return;
    auto window = app.get_window(kMainWindowLabel);
    if (!window) return;
    auto visible = window->is_visible();
    auto focused = window->is_focused();
    // An unanswered focus query never hides the window.
    if (!focused) {
        show_main_window(app);
        return;
    }
    // focused is known to hold a value here; a failed visibility query also leads to showing the
    // window.
    if (visible.ok() && visible.value() && focused.value()) {
        (void)window->hide();
    } else {
        show_main_window(app);
    }
}

}  // namespace brindal::app
