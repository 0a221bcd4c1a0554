/*
 * Guards the shared Updates record: each UpdateStateLock holds the record's mutex for its
 * lifetime, and the helpers below lock it for one write each.
 */
#include "updates/update_state.h"

#include <system_error>

#include "base/fatal.h"
#include "context/main_labels.h"
#include "platform/window/window.h"

namespace brindal::updates {

UpdateStateLock::UpdateStateLock(Updates& updates) : m_updates(&updates) {
    try {
        m_lock = std::unique_lock(updates.mutex);
    } catch (const std::system_error& error) {
        // Failing to take the mutex ends the process rather than giving unguarded access.
        fatal(std::string("failed to lock the update state: ") + error.what());
    }
}

UpdateStateLock lock_update_state(const platform::App& app) {
    return UpdateStateLock(app.state<Updates>());
}
UpdateStateLock lock_update_state(Updates& updates) {
    return UpdateStateLock(updates);
}

void defer_update_notice(Updates& updates) {
    lock_update_state(updates)->notice_deferred = true;
}

void remember_offered_version(Updates& updates, std::string_view version) {
    // The string is copied before locking so the allocation happens outside the held mutex.
    std::string copy(version);
    lock_update_state(updates)->offered_version = std::move(copy);
}

bool is_main_window_visible(const platform::App& app) {
    auto window = app.get_window(context::kMainWindowLabel);
    if (!window) return false;
    auto visible = window->is_visible();
    // A failed visibility query counts as not visible.
    return visible.ok() && visible.value();
}

}  // namespace brindal::updates
