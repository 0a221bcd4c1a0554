// The application handle and its builder: managed state, plugins, windows,
// menus, tray icons, exit and restart. The handle is cheap to copy and may
// be used from any thread unless a method says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/fatal.h"
#include "base/result.h"
#include "platform/process/bundle.h"

namespace brindal::context {
struct AppContext;
}

namespace brindal::platform {

class App;
class Window;
class TrayIcon;
class Menu;
struct WindowSpec;
struct TraySpec;

// A framework plugin: started in registration order while the application
// is built, told about every new window, and sent the exit event.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Result<void> start(const App&) { return success(); }
    virtual void on_window_ready(const App&, Window&) {}
    virtual void on_exit(const App&) {}
};

struct AppInner;

class App {
public:
    explicit App(std::shared_ptr<AppInner> inner) : m_inner(std::move(inner)) {}

    // Managed state, one value per type, alive until the process ends.
    // Registering a type twice is fatal; so is looking up a missing type.
    template <typename T>
    void manage(std::shared_ptr<T> value) const {
        if (!manage_erased(typeid(T), std::move(value), false)) fatal("state already managed for this type");
    }
    // Keeps a value that is already registered.
    template <typename T>
    void manage_keep_existing(std::shared_ptr<T> value) const {
        (void)manage_erased(typeid(T), std::move(value), true);
    }
    template <typename T>
    T& state() const {
        auto* value = static_cast<T*>(state_erased(typeid(T)));
        if (!value) fatal(std::string("state not managed for the field ") + typeid(T).name());
        return *value;
    }

    const context::AppContext& context() const;

    // GUI thread only.
    Result<Window> build_window(WindowSpec spec) const;
    Result<TrayIcon> build_tray(TraySpec spec) const;
    Result<void> set_app_menu(std::shared_ptr<Menu> menu) const;
    void on_menu_event(std::function<void(const App&, std::string_view id)> handler) const;
    Result<void> add_plugin(std::shared_ptr<Plugin> plugin) const;
    // Has the web view's network process look `host` up ahead of the first
    // request to it.
    void prefetch_dns(const std::string& host) const;

    // Any thread.
    std::optional<Window> get_window(std::string_view label) const;
    std::optional<TrayIcon> tray_by_id(std::string_view id) const;

    // The per-user configuration directory joined with the identifier.
    std::optional<std::filesystem::path> config_dir() const;
    BundleType bundle_type() const;
    // The AppImage the program runs from (APPIMAGE at start), if any.
    std::optional<std::filesystem::path> appimage_path() const;
    // The program file as the kernel named it at start, before any package
    // tool could rename a new file over it.
    Result<std::filesystem::path> executable_path() const;

    // Ends the event loop with `code`; when the loop is gone, runs the exit
    // clean-up on this thread and ends the process.
    void exit(int code) const;
    // Ends the application and starts it again; never returns. A relaunch
    // that cannot start hands its error to `on_failure` on its way out.
    [[noreturn]] void restart(std::function<void(const std::string& error)> on_failure) const;

    AppInner& inner() const { return *m_inner; }
    // For records that must not keep the application alive (menu items, trays).
    std::weak_ptr<AppInner> weak_inner() const { return m_inner; }

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value, bool keep_existing) const;
    void* state_erased(std::type_index type) const;

    std::shared_ptr<AppInner> m_inner;
};

class Builder {
public:
    Builder();

    Builder& plugin(std::shared_ptr<Plugin> plugin);
    template <typename T>
    Builder& manage(std::shared_ptr<T> value) {
        m_app.manage(std::move(value));
        return *this;
    }
    // Runs once on the GUI thread when the event loop is ready.
    Builder& setup(std::function<Result<void>(const App&)> setup);

    // Initialises the toolkit and starts the plugins in order.
    Result<App> build(context::AppContext context);

private:
    App m_app;
};

// Runs the event loop on this thread until an exit request, which SIGTERM,
// SIGINT and SIGHUP make too; then the exit event, the clean-up, the
// relaunch when asked, and the process ends.
[[noreturn]] void run(const App& app);

}  // namespace brindal::platform
