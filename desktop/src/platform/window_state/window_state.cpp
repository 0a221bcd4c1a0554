/*
 * Connects the window-state store to the framework's windows and to the plugin lifecycle.
 * FrameworkWindowOps forwards each WindowOps call it overrides to a Window handle, so the store's
 * algorithms run against real windows. The plugin's start loads the table into a new shared store.
 * For each ready window it restores the window, makes sure the window has an entry, and follows
 * its window events and three GTK signals. Every handler looks the window up again by label before
 * handing it to the store, and on_exit refreshes the open windows' entries and writes the file.
 */
#include "platform/window_state/window_state.h"

#include <mutex>

#include "platform/app/app_internal.h"
#include "platform/window/window_internal.h"

namespace brindal::platform {

namespace {

// The window-state algorithms' view of a framework window.
class FrameworkWindowOps final : public WindowOps {
public:
    explicit FrameworkWindowOps(Window window) : m_window(std::move(window)) {}

    const std::string& label() const override { return m_window.label(); }

    Result<void> show() override { return m_window.show(); }
    Result<void> set_focus() override { return m_window.set_focus(); }
    Result<void> maximize() override { return m_window.maximize(); }
    Result<void> set_fullscreen(bool fullscreen) override { return m_window.set_fullscreen(fullscreen); }
    Result<void> set_decorations(bool decorated) override { return m_window.set_decorations(decorated); }
    Result<void> set_inner_size(PhysicalSize size) override { return m_window.set_inner_size(size); }
    Result<void> set_outer_position(PhysicalPosition position) override {
        return m_window.set_outer_position(position);
    }

    Result<bool> is_visible() override { return m_window.is_visible(); }
    Result<bool> is_maximized() override { return m_window.is_maximized(); }
    Result<bool> is_minimized() override { return m_window.is_minimized(); }
    Result<bool> is_fullscreen() override { return m_window.is_fullscreen(); }
    Result<bool> is_page_fullscreen() override { return m_window.is_page_fullscreen(); }
    Result<bool> is_decorated() override { return m_window.is_decorated(); }
    Result<PhysicalSize> inner_size() override { return m_window.inner_size(); }
    Result<PhysicalPosition> outer_position() override { return m_window.outer_position(); }
    Result<bool> reports_position() override { return m_window.reports_position(); }
    Result<std::vector<MonitorArea>> available_monitors() override { return m_window.available_monitors(); }
    Result<PhysicalSize> min_inner_size() override { return m_window.min_inner_size(); }
    Result<MonitorArea> work_area(std::optional<PhysicalPosition> point) override {
        return m_window.work_area(point);
    }

private:
    Window m_window;
};

// What the window's own signal handlers need; freed with each handler.
struct WindowListener {
    // Held by value so a handler can look the window up long after on_window_ready has returned.
    App app;
    std::shared_ptr<WindowStateStore> store;
    // The only link back to the window; a handler whose label no longer resolves does nothing.
    std::string label;
    StateFlags flags;
};

// After GTK's own handler, so that the window's queries give the new state.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    // Only a change of the maximized bit is tracked. FALSE leaves the event unhandled, so other
    // handlers still see it.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) == 0) return FALSE;
    auto* listener = static_cast<WindowListener*>(data);
    auto current = listener->app.get_window(listener->label);
    if (!current) return FALSE;
    FrameworkWindowOps ops(std::move(*current));
    listener->store->track_maximized(ops, listener->flags);
    return FALSE;
}

// GTK has withdrawn the window by now, but the window manager has not yet
// answered: the window's queries still give what the user last saw.
void on_hide(GtkWidget*, gpointer data) {
    auto* listener = static_cast<WindowListener*>(data);
    auto current = listener->app.get_window(listener->label);
    if (!current) return;
    FrameworkWindowOps ops(std::move(*current));
    listener->store->track_hidden(ops, listener->flags);
}

// Showing needs no window query: it only clears the label's hidden mark in the store.
void on_show(GtkWidget*, gpointer data) {
    auto* listener = static_cast<WindowListener*>(data);
    listener->store->track_shown(listener->label);
}

// Each connection gets its own WindowListener. GLib calls the destroy notify when the handler
// goes, which deletes it. `when` chooses whether the handler runs after the default one.
void connect_listener(const App& app, Window& window, const std::shared_ptr<WindowStateStore>& store,
                      StateFlags flags, const char* signal, GCallback handler, GConnectFlags when) {
    g_signal_connect_data(
        window.state().window, signal, handler, new WindowListener{app, store, window.label(), flags},
        [](gpointer data, GClosure*) { delete static_cast<WindowListener*>(data); }, when);
}

// Takes the app's plugin mutex because the list is shared, and returns the first plugin that is a
// WindowStatePlugin, or null when there is none.
std::shared_ptr<WindowStatePlugin> registered_plugin(const App& app) {
    std::lock_guard lock(app.inner().mutex);
    for (const auto& plugin : app.inner().plugins)
        if (auto window_state = std::dynamic_pointer_cast<WindowStatePlugin>(plugin)) return window_state;
    return nullptr;
}

}  // namespace

// A missing configuration directory and a file that cannot be read or parsed both give an empty
// table, so loading never fails.
WindowStateTable load_window_states(const App& app, std::string_view file_name) {
    const auto directory = app.config_dir();
    if (!directory) return {};
    auto table = read_window_state_file(*directory / file_name);
    // A file that cannot be taken whole is not taken at all; the next save
    // replaces it.
    if (!table) return {};
    return std::move(table).value();
}

void save_window_states(const App& app, WindowStateStore& store, std::string_view file_name,
                        StateFlags flags) {
    const auto directory = app.config_dir();
    if (!directory) return;
    // Resolves labels to live windows. The store skips labels whose window is gone, and their
    // entries are written as last recorded.
    const auto lookup = [&app](const std::string& label) -> std::unique_ptr<WindowOps> {
        auto window = app.get_window(label);
        if (!window) return nullptr;
        return std::make_unique<FrameworkWindowOps>(std::move(*window));
    };
    (void)store.save(*directory, std::string(file_name), lookup, flags);
}

// The store starts empty so that m_store is never null, even before start has loaded the file.
WindowStatePlugin::WindowStatePlugin(std::string file_name, StateFlags flags)
    : m_file_name(std::move(file_name)), m_flags(flags), m_store(std::make_shared<WindowStateStore>()) {}

Result<void> WindowStatePlugin::start(const App& app) {
    // Replaces the store wholesale. Handlers connected earlier captured the old pointer, so this
    // must run before any window is ready.
    m_store = std::make_shared<WindowStateStore>(load_window_states(app, m_file_name));
    return success();
}

void WindowStatePlugin::on_window_ready(const App& app, Window& window) {
    (void)restore(window, m_flags);
    m_store->add_default_if_absent(window.label());
    // The listener finds its window by label: holding a handle of the window
    // in the window's own listener list would keep it alive for ever.
    window.on_window_event(
        [app, store = m_store, label = window.label(), flags = m_flags](const WindowEvent& event) {
            // The window may have been closed since the event was queued.
            auto current = app.get_window(label);
            if (!current) return;
            FrameworkWindowOps ops(std::move(*current));
            store->track(ops, event, flags);
        });
    connect_listener(app, window, m_store, m_flags, "window-state-event", G_CALLBACK(on_window_state),
                     G_CONNECT_AFTER);
    connect_listener(app, window, m_store, m_flags, "hide", G_CALLBACK(on_hide),
                     static_cast<GConnectFlags>(0));
    connect_listener(app, window, m_store, m_flags, "show", G_CALLBACK(on_show),
                     static_cast<GConnectFlags>(0));
}

// The same flags as the listeners decide what is refreshed and written.
void WindowStatePlugin::on_exit(const App& app) {
    save_window_states(app, *m_store, m_file_name, m_flags);
}

// Uses the plugin's shared store but the caller's flags, which may differ from the ones the plugin
// tracks with.
Result<void> WindowStatePlugin::restore(Window& window, StateFlags flags) {
    FrameworkWindowOps ops(window);
    return m_store->restore(ops, flags);
}

// Failing to find the plugin is reported, not ignored, since nothing could be restored.
Result<void> restore_window_state(const App& app, Window& window, StateFlags flags) {
    auto plugin = registered_plugin(app);
    if (!plugin) return make_error("the window-state plugin is not registered");
    return plugin->restore(window, flags);
}

}  // namespace brindal::platform
