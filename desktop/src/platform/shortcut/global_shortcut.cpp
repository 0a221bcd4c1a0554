// Global shortcuts as passive key grabs on the X root window. The display
// connection belongs to the listener thread: after opening, every Xlib call
// on it is made there, registrations included.
#include "platform/shortcut/global_shortcut.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>

#include "base/fatal.h"
#include "base/text.h"
#include "platform/app/app.h"
#include "platform/shortcut/shortcut_keys.h"
#include "platform/shortcut/x_error_trap.h"

namespace brindal::platform {

namespace {

// NumLock (Mod2) and CapsLock must not stop a shortcut, so each grab is made
// for every combination of them.
constexpr unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr std::string_view kWaylandSession =
    "the window is on Wayland, and global shortcuts work in X11 sessions only";
constexpr unsigned kSignificantModifiers =
    ShiftMask | ControlMask | Mod1Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct Grab {
    Shortcut shortcut;
    KeyCode keycode = 0;
    unsigned mask = 0;
    bool pressed = false;
};

struct Registration {
    Shortcut shortcut;
    std::promise<Result<void>> answer;
};

struct Listener {
    Display* display = nullptr;
    int wake_fd = -1;
    std::weak_ptr<AppInner> app;
    ShortcutHandler handler;

    std::mutex mutex;  // guards `pending` and `stopping`
    std::deque<Registration> pending;
    bool stopping = false;

    std::vector<Grab> grabs;  // listener thread only

    ~Listener() {
        if (wake_fd >= 0) close(wake_fd);
    }

    void wake() const {
        uint64_t one = 1;
        // A full counter already wakes the thread; nothing is lost when this write fails.
        [[maybe_unused]] ssize_t written = write(wake_fd, &one, sizeof one);
    }

    Result<void> grab(const Shortcut& shortcut) {
        std::string combination = describe_shortcut(shortcut);
        auto keysym = keysym_for_key_code(shortcut.key);
        if (!keysym) return make_error("the key of " + combination + " cannot be used for a global shortcut");
        auto mask = x_modifier_mask(shortcut.modifiers);
        if (!mask)
            return make_error("the modifiers of " + combination + " cannot be used for a global shortcut");
        for (const Grab& held : grabs) {
            if (held.shortcut == shortcut) return success();
        }
        KeyCode keycode = XKeysymToKeycode(display, *keysym);
        if (keycode == 0) return make_error("no key of this keyboard gives " + combination);

        ::Window root = DefaultRootWindow(display);
        XErrorTrap trap(display);
        for (unsigned locks : kLockCombinations)
            XGrabKey(display, keycode, *mask | locks, root, False, GrabModeAsync, GrabModeAsync);
        int error = trap.sync_and_take_error();
        if (error != Success) {
            // Give back the combinations that were granted before the refusal.
            for (unsigned locks : kLockCombinations) XUngrabKey(display, keycode, *mask | locks, root);
            (void)trap.sync_and_take_error();
            if (error == BadAccess)
                return make_error(combination + " is already taken by another application");
            return make_error("the X server refused to grab " + combination + " (X error " +
                              std::to_string(error) + ")");
        }
        grabs.push_back(Grab{shortcut, keycode, *mask, false});
        return success();
    }

    void deliver(const Shortcut& shortcut, ShortcutState state) const {
        auto inner = app.lock();
        if (inner && handler) handler(App(std::move(inner)), shortcut, state);
    }

    void handle(const XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const XKeyEvent& key = event.xkey;
        for (Grab& held : grabs) {
            if (held.keycode != key.keycode) continue;
            if (event.type == KeyPress) {
                // With detectable autorepeat, holding the keys repeats presses only: one is enough.
                if (held.pressed || (key.state & kSignificantModifiers) != held.mask) continue;
                held.pressed = true;
                deliver(held.shortcut, ShortcutState::Pressed);
            } else if (held.pressed) {
                // The modifiers may already be up: the key's own release ends the press.
                held.pressed = false;
                deliver(held.shortcut, ShortcutState::Released);
            }
        }
    }

    // Returns false when the thread is to end.
    bool serve_registrations() {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(wake_fd, &count, sizeof count);
        while (true) {
            Registration registration;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    for (auto& waiting : pending)
                        waiting.answer.set_value(make_error("the global shortcut listener has stopped"));
                    pending.clear();
                    return false;
                }
                if (pending.empty()) return true;
                registration = std::move(pending.front());
                pending.pop_front();
            }
            registration.answer.set_value(grab(registration.shortcut));
        }
    }

    void run() {
        int x_fd = ConnectionNumber(display);
        while (true) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fatal("the global shortcut listener could not wait: " + text::os_error_text(errno));
            }
            if ((fds[1].revents & POLLIN) && !serve_registrations()) break;
            if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the X server went away
        }
        XCloseDisplay(display);
        display = nullptr;
        std::lock_guard lock(mutex);
        stopping = true;
        for (auto& waiting : pending)
            waiting.answer.set_value(make_error("the global shortcut listener has stopped"));
        pending.clear();
    }
};

class X11GlobalShortcuts final : public GlobalShortcuts, public Plugin {
public:
    X11GlobalShortcuts(const App& app, ShortcutHandler handler) : m_listener(std::make_shared<Listener>()) {
        m_listener->app = app.weak_inner();
        m_listener->handler = std::move(handler);
    }

    ~X11GlobalShortcuts() override { stop(); }

    std::string_view name() const override { return "global-shortcut"; }

    Result<void> start(const App&) override {
        if (m_thread.joinable()) return success();
        // With the window on Wayland an X display may still be there
        // (XWayland), and a grab on it succeeds, but it only sees keys while
        // an X11 window has the focus: the shortcut would be dead.
        GdkDisplay* gdk_display = gdk_display_get_default();
        if (gdk_display && GDK_IS_WAYLAND_DISPLAY(gdk_display))
            return make_error(std::string(kWaylandSession));
        const char* name = std::getenv("DISPLAY");
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return make_error(std::string("could not open the X display \"") + (name ? name : "") + "\"");
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, True, &supported);
        int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd < 0) {
            int error = errno;
            XCloseDisplay(display);
            return make_error("could not create the shortcut listener's wake-up: " +
                              text::os_error_text(error));
        }
        m_listener->display = display;
        m_listener->wake_fd = wake_fd;
        try {
            m_thread = std::thread([listener = m_listener] { listener->run(); });
        } catch (const std::system_error& error) {
            fatal(std::string("failed to spawn thread: ") + error.what());
        }
        return success();
    }

    void on_exit(const App&) override { stop(); }

    Result<void> register_shortcut(const Shortcut& shortcut) override {
        if (!m_thread.joinable()) return make_error("the global shortcut listener is not running");
        // A handler registering from the listener thread would wait for itself.
        if (std::this_thread::get_id() == m_thread.get_id()) return m_listener->grab(shortcut);
        std::future<Result<void>> answer;
        {
            std::lock_guard lock(m_listener->mutex);
            if (m_listener->stopping) return make_error("the global shortcut listener has stopped");
            Registration registration{shortcut, {}};
            answer = registration.answer.get_future();
            m_listener->pending.push_back(std::move(registration));
        }
        m_listener->wake();
        return answer.get();
    }

private:
    void stop() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard lock(m_listener->mutex);
            m_listener->stopping = true;
        }
        m_listener->wake();
        if (std::this_thread::get_id() == m_thread.get_id()) {
            m_thread.detach();  // a handler dropped the last handle; the thread ends on its own
        } else {
            m_thread.join();
        }
    }

    std::shared_ptr<Listener> m_listener;
    std::thread m_thread;
};

}  // namespace

Result<std::shared_ptr<GlobalShortcuts>> GlobalShortcuts::add(const App& app, ShortcutHandler handler) {
    auto shortcuts = std::make_shared<X11GlobalShortcuts>(app, std::move(handler));
    auto added = app.add_plugin(shortcuts);
    if (!added) return std::move(added).take_error();
    return std::shared_ptr<GlobalShortcuts>(shortcuts);
}

}  // namespace brindal::platform
