// The remembered window states of a run and the restore, update, tracking
// and save algorithms over a small window interface. Pure (no toolkit).
// Any thread; the window calls are made on the caller's thread, which is the
// GUI thread in the program.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window/window.h"
#include "platform/window_state/window_state_file.h"

namespace brindal::platform {

// The window queries and commands the window state uses.
class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual const std::string& label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;

    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    // Full screen because the page asked for it, not of the window's own.
    virtual Result<bool> is_page_fullscreen() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    // False where the windowing system cannot tell the outer position.
    virtual Result<bool> reports_position() = 0;
    virtual Result<std::vector<MonitorArea>> available_monitors() = 0;
    virtual Result<PhysicalSize> min_inner_size() = 0;
    // The work area of the monitor at `point`, or of the one a new window
    // opens on when there is none.
    virtual Result<MonitorArea> work_area(std::optional<PhysicalPosition> point) = 0;
};

// Refreshes `record` from the window for the properties in `flags`. A failing
// query ends it there, keeping what was stored before.
Result<void> update_window_state(WindowOps& window, SavedWindowRecord& record, StateFlags flags);

// The table behind its mutex, and the restoring lock that silences the move
// and resize tracking while a restore runs.
class WindowStateStore {
public:
    explicit WindowStateStore(WindowStateTable table = {}) : m_table(std::move(table)) {}

    // Applies the remembered state to a new window, or records the window's
    // current state when nothing is remembered.
    Result<void> restore(WindowOps& window, StateFlags flags);
    // Adds the default record when the label has no entry yet.
    void add_default_if_absent(const std::string& label);
    // Follows one window event of `window`.
    void track(WindowOps& window, const WindowEvent& event, StateFlags flags);
    // Follows a change of whether `window` is maximized.
    void track_maximized(WindowOps& window, StateFlags flags);
    // A hidden window is withdrawn: the window manager drops its maximized
    // state and reports places that are not the user's. What it was when it
    // was hidden is kept until it is shown again, and is what a save while
    // it is hidden writes.
    void track_hidden(WindowOps& window, StateFlags flags);
    void track_shown(const std::string& label);

    // Finds the open window of a label; nullptr when there is none.
    using WindowLookup = std::function<std::unique_ptr<WindowOps>(const std::string& label)>;
    // Refreshes the entries of open windows, creates `directory` with its
    // parents and writes `file_name` in it. Nothing is written when a window
    // query fails.
    Result<void> save(const std::filesystem::path& directory, const std::string& file_name,
                      const WindowLookup& lookup, StateFlags flags);

private:
    // Held for a whole restore. Whether it is held is read by the tracking,
    // which may run on the restoring thread itself: a try_lock from the
    // owning thread would be undefined, a flag is not.
    class RestoringLock {
    public:
        void lock() {
            m_mutex.lock();
            m_held.store(true);
        }
        void unlock() {
            m_held.store(false);
            m_mutex.unlock();
        }
        bool is_free() const { return !m_held.load(); }

    private:
        std::mutex m_mutex;
        std::atomic<bool> m_held{false};
    };

    // Some window managers resize and move a window for maximizing before
    // they say that it is maximized, so that resize is tracked as an
    // ordinary one. The size it replaced, and the place the window had then,
    // are kept until the maximized size is known, and come back when the last
    // recorded size turns out to be that one.
    struct RecordedResize {
        PhysicalSize before;
        PhysicalSize after;
        PhysicalPosition place;
        bool moved_since = false;
    };
    void record_size(const std::string& label, SavedWindowRecord& entry, PhysicalSize size);
    // Refreshes `entry` from the open window as the save does.
    Result<void> refresh(WindowOps& window, SavedWindowRecord& entry, StateFlags flags);
    // The place to move a window to that has left the maximized state it
    // was restored in and is now at (x, y); none when there is no such place
    // or it is there already. Forgets it.
    std::optional<PhysicalPosition> take_place_to_leave_maximized(const std::string& label, int32_t x,
                                                                  int32_t y);
    void take_back_maximizing_resize(const std::string& label, SavedWindowRecord& entry,
                                     PhysicalSize maximized_size);

    mutable std::mutex m_mutex;
    WindowStateTable m_table;
    std::map<std::string, RecordedResize> m_last_resize;  // by label; guarded by m_mutex
    std::set<std::string> m_hidden;                       // labels; guarded by m_mutex
    // Labels whose x and y are a place of the maximized window, so that
    // prev_x and prev_y already hold the place before maximizing; guarded
    // by m_mutex.
    std::set<std::string> m_placed_maximized;
    // Where a window restored maximized goes when it is first un-maximized,
    // by label; guarded by m_mutex. A window manager given a place for a
    // window it maps maximized may count that place with the frame of a
    // maximized window, and un-maximize it a border's width away.
    struct PlaceToLeaveMaximized {
        PhysicalPosition place;
        bool left = false;  // the window has left the maximized state
    };
    std::map<std::string, PlaceToLeaveMaximized> m_place_to_leave_maximized;
    RestoringLock m_restoring_window_state;
};

}  // namespace brindal::platform
