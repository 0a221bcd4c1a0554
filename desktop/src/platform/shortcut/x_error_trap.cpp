#include "platform/shortcut/x_error_trap.h"

#include <atomic>

namespace brindal::platform {

namespace {

std::mutex g_trap_mutex;
std::atomic<Display*> g_display{nullptr};
std::atomic<int> g_error{Success};
// Kept after a trap ends: a handler that replaced ours meanwhile may put ours back later.
std::atomic<XErrorHandler> g_previous{nullptr};

int trap_handler(Display* display, XErrorEvent* event) {
    if (display == g_display.load()) {
        int none = Success;
        g_error.compare_exchange_strong(none, event->error_code);
        return 0;
    }
    XErrorHandler previous = g_previous.load();
    return previous ? previous(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : m_lock(g_trap_mutex), m_display(display) {
    XSync(m_display, False);  // errors of earlier requests are not ours to take
    g_error.store(Success);
    g_display.store(m_display);
    XErrorHandler previous = XSetErrorHandler(trap_handler);
    if (previous != trap_handler) g_previous.store(previous);
}

XErrorTrap::~XErrorTrap() {
    XSync(m_display, False);
    g_display.store(nullptr);
    XErrorHandler current = XSetErrorHandler(g_previous.load());
    // Someone replaced our handler while the trap was set: leave theirs in place.
    if (current != trap_handler) XSetErrorHandler(current);
}

int XErrorTrap::sync_and_take_error() {
    XSync(m_display, False);
    return g_error.exchange(Success);
}

}  // namespace brindal::platform
