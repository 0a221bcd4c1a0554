/*
 * Runs the application's life on GTK. The builder records the launch, initialises the toolkit
 * under the identifier's names, stores the context and starts the plugins; run then enters the GTK
 * main loop, runs the setup hook from a high-priority idle callback, and ties the session-end
 * signals to exit. Every way out, whether the loop returning, exit with no loop, or restart, meets
 * in end_process, which runs the exit clean-up once, relaunches when a restart was asked for,
 * flushes stdio and calls _exit. Managed state is a map keyed by type under the shared mutex.
 */
#include "platform/app/app.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/app/app_internal.h"
#include "platform/process/dirs.h"
#include "platform/process/process.h"
#include "platform/threads/main_thread.h"
#include "platform/tray/tray_internal.h"
#include "platform/web_context/web_context.h"
#include "platform/window/window_internal.h"

namespace brindal::platform {

namespace {

// The AppImage when there is one, else the executable recorded at start-up.
Result<void> relaunch_program(const LaunchRecord& launch) {
    // An AppImage path wins over the executable path.
    if (launch.appimage) return relaunch(*launch.appimage, launch.argv);
    if (!launch.executable)
        return make_error("the program's path could not be read: " + launch.executable.error());
    return relaunch(launch.executable.value(), launch.argv);
}

// The exit event, then the release of the native objects. Runs once.
void run_exit_cleanup(const App& app) {
    auto& inner = app.inner();
    // The exchange lets only the first caller through, so the clean-up runs once even when exit
    // paths race or nest.
    if (inner.exiting.exchange(true)) return;
    set_loop_accepting(false);
    for (const auto& plugin : inner.plugins) plugin->on_exit(app);
    // Trays and widgets are released only on the main thread; from another thread only the
    // plugins' exit events run.
    if (is_main_thread()) {
        release_trays(app);
        std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
        {
            std::lock_guard lock(inner.mutex);
            // The map is swapped out under the lock so that widgets are destroyed without holding
            // it, and later lookups find no window.
            windows.swap(inner.windows);
        }
        for (auto& [label, window] : windows) {
            if (!window->destroyed && window->window) gtk_widget_destroy(window->window);
        }
    }
}

[[noreturn]] void end_process(const App& app, int code) {
    run_exit_cleanup(app);
    // After a restart the old process exits with 0 whether or not the relaunch started; a failure
    // only reaches on_relaunch_failure.
    if (app.inner().restart_requested.load()) {
        auto relaunched = relaunch_program(app.inner().launch);
        if (!relaunched && app.inner().on_relaunch_failure)
            app.inner().on_relaunch_failure(relaunched.error());
        code = 0;
    }
    // _exit skips stdio's own flush and the atexit handlers, so buffered output is flushed here
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// What a session sends when it ends: logging out or shutting down
// (SIGTERM), a closed terminal (SIGHUP), Control+C (SIGINT).
constexpr int kSessionEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Ends the program as Quit does, so the exit event still saves and
// releases what it holds. From then on a further signal ends the process
// at once, should the exit itself hang.
gboolean on_session_end(gpointer data) {
    for (int number : kSessionEndSignals) std::signal(number, SIG_DFL);
    static_cast<const App*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

void end_with_the_session(const App& app) {
    for (int number : kSessionEndSignals) {
        // Each source owns a heap copy of the handle, which GLib deletes when the source is
        // removed, so the callback's pointer outlives this call.
        g_unix_signal_add_full(G_PRIORITY_DEFAULT, number, on_session_end, new App(app),
                               [](gpointer data) { delete static_cast<App*>(data); });
    }
}

}  // namespace

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value, bool keep_existing) const {
    std::lock_guard lock(m_inner->mutex);
    // try_emplace leaves an existing entry and drops the new value; the result is false only for a
    // duplicate without keep_existing, which manage treats as fatal.
    auto [it, inserted] = m_inner->states.try_emplace(type, std::move(value));
    (void)it;
    return inserted || keep_existing;
}

void* App::state_erased(std::type_index type) const {
    std::lock_guard lock(m_inner->mutex);
    auto it = m_inner->states.find(type);
    // A missing type yields null, which state() turns into a fatal error.
    return it == m_inner->states.end() ? nullptr : it->second.get();
}

const context::AppContext& App::context() const {
    // The context is set during build; asking for it before then is fatal.
    if (!m_inner->context) fatal("the application context is not set");
    return *m_inner->context;
}

std::optional<Window> App::get_window(std::string_view label) const {
    std::lock_guard lock(m_inner->mutex);
    auto it = m_inner->windows.find(label);
    if (it == m_inner->windows.end()) return std::nullopt;
    return Window(it->second);
}

std::optional<std::filesystem::path> App::config_dir() const {
    return app_config_dir(context().config.identifier);
}

BundleType App::bundle_type() const {
    return current_bundle_type();
}

std::optional<std::filesystem::path> App::appimage_path() const {
    return m_inner->launch.appimage;
}

Result<std::filesystem::path> App::executable_path() const {
    return m_inner->launch.executable;
}

Result<void> App::add_plugin(std::shared_ptr<Plugin> plugin) const {
    if (!plugin) return make_error("no plugin was given");
    // A plugin that fails to start is not kept, and its error is returned as it is.
    auto started = plugin->start(*this);
    if (!started) return started;
    std::lock_guard lock(m_inner->mutex);
    m_inner->plugins.push_back(std::move(plugin));
    return success();
}

void App::exit(int code) const {
    m_inner->exit_code.store(code);
    auto inner = m_inner;
    auto posted = post([inner] {
        // The quit is asked only when a loop level is running; run then reads exit_code.
        if (gtk_main_level() > 0) gtk_main_quit();
    });
    // When the post is refused or no loop is running, nothing else would end the process, so it
    // ends here on the calling thread.
    if (!posted || !m_inner->loop_running.load()) end_process(*this, code);
}

void App::restart(std::function<void(const std::string& error)> on_failure) const {
    m_inner->on_relaunch_failure = std::move(on_failure);
    m_inner->restart_requested.store(true);
    // On the main thread the process ends at once, without going back to the loop.
    if (is_main_thread()) end_process(*this, 0);
    // From any other thread the loop is asked to quit; INT_MAX never becomes the exit code,
    // because end_process and run both use 0 once restart_requested is set.
    exit(INT_MAX);
    // The thread then waits for the main thread's _exit, which keeps the [[noreturn]] promise.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

Builder::Builder() : m_app(std::make_shared<AppInner>()) {}

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
    m_app.inner().plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(std::function<Result<void>(const App&)> setup) {
    m_app.inner().setup = std::move(setup);
    return *this;
}

Result<App> Builder::build(context::AppContext context) {
    auto& inner = m_app.inner();
    inner.launch = record_launch();

    // Desktops match a window to its launcher by the Wayland app_id and
    // the X11 WM_CLASS, which the toolkit takes from these names: the
    // identifier is also the desktop entry's name.
    g_set_prgname(context.config.identifier.c_str());
    // gtk_init_check returns false instead of aborting when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialize gtk");
    gdk_set_program_class(context.config.identifier.c_str());
    set_main_thread();
    inner.context = std::make_unique<context::AppContext>(std::move(context));
    init_web_context(m_app);

    // Plugins start in registration order; a failed start fails the build.
    std::vector<std::shared_ptr<Plugin>> plugins;
    // The list is taken out so that each plugin is added back only after its own start succeeds;
    // on a failure the later ones are never started.
    plugins.swap(inner.plugins);
    for (auto& plugin : plugins) {
        auto started = plugin->start(m_app);
        if (!started) {
            return make_error(std::string("failed to initialize plugin `") + std::string(plugin->name()) +
                              "`: " + started.error());
        }
        std::lock_guard lock(inner.mutex);
        inner.plugins.push_back(plugin);
    }
    return m_app;
}

void run(const App& app) {
    auto& inner = app.inner();
    set_main_thread();
    set_loop_accepting(true);
    // Set before the loop starts, so that from here on an exit from another thread posts a quit
    // instead of ending the process itself.
    inner.loop_running.store(true);
    end_with_the_session(app);
    auto* app_copy = new App(app);
    // The setup hook runs once, from inside gtk_main, and a failing setup is fatal; the heap copy
    // of the handle is freed when the source is removed.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            const App& app = *static_cast<App*>(data);
            if (auto& setup = app.inner().setup) {
                auto result = setup(app);
                if (!result) {
                    fatal("Failed to setup app: error encountered during setup hook: " + result.error());
                }
            }
            return G_SOURCE_REMOVE;
        },
        app_copy, [](gpointer data) { delete static_cast<App*>(data); });
    gtk_main();
    // Reached when gtk_main_quit ends the loop.
    inner.loop_running.store(false);
    // A restart always ends the old process with 0; otherwise the code stored by exit is used.
    int code = inner.restart_requested.load() ? 0 : inner.exit_code.load();
    end_process(app, code);
}

}  // namespace brindal::platform
