// Update hooks that record what the feature asked for and
// answer dialogs from a script, for tests without a display. Hooks may be
// called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "updates/update_hooks.h"
#include "updates/update_state.h"

namespace brindal::updates::testing {

struct ShownDialog {
    std::string title;
    std::string message;
    platform::MessageKind kind;
    std::string ok_label;
    std::string cancel_label;  // empty for a one-button message
    bool takes_focus = true;

    bool operator==(const ShownDialog&) const = default;
};

class FakeHooks {
public:
    FakeHooks();

    // Chooses the answer to each dialog; by default every dialog is closed (false).
    std::function<bool(const ShownDialog&)> answer = [](const ShownDialog&) { return false; };
    std::atomic<bool> window_visible{true};
    std::atomic<bool> automatic{false};

    Updates updates;
    std::atomic<bool> quitting{false};
    std::atomic<bool> installing{false};
    UpdateHooks hooks;  // bound to the fields above

    std::vector<ShownDialog> dialogs() const;
    std::vector<std::string> tooltips() const;
    std::vector<std::string> labels() const;
    std::vector<std::string> opened_urls() const;
    // Runs the tasks spawned so far, on this thread; how many there were.
    size_t run_spawned();
    int restarts() const;
    // Waits until `count` dialogs have been shown; false after 30 s.
    bool wait_for_dialogs(size_t count) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ShownDialog> m_dialogs;
    std::vector<std::string> m_tooltips;
    std::vector<std::string> m_labels;
    std::vector<std::string> m_opened;
    std::vector<std::function<void()>> m_spawned;
    int m_restarts = 0;
};

// The Updates flags and values a test looks at, read under the lock.
struct StateView {
    bool has_pending = false;
    std::string pending_version;
    std::string pending_bytes;
    std::optional<std::string> offered_version;
    bool checking = false;
    bool notice_deferred = false;
};
StateView view(Updates& updates);

}  // namespace brindal::updates::testing
