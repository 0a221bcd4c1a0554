// Catches the X errors of one display's requests for a moment. Any thread;
// one trap at a time in the process (later traps wait).
#pragma once

#include <mutex>

#include <X11/Xlib.h>

namespace brindal::platform {

// Xlib's error handler is process-wide and the toolkit has its own display:
// the trap takes only errors of `display` and hands every other error to the
// handler it replaced.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far and returns the
    // first error code among them (Success when none).
    int sync_and_take_error();

private:
    std::unique_lock<std::mutex> m_lock;
    Display* m_display;
};

}  // namespace brindal::platform
