/*
 * Implements FakeHooks. The constructor binds each UpdateHooks member to the fake's own fields or
 * to lambdas that append to mutex-guarded records; fetch_update and install start as the real
 * procedures. Spawned tasks are queued rather than run, so a test decides when background work
 * happens by calling run_spawned on its own thread. Accessors return copies under the lock, and
 * view snapshots the shared Updates state.
 */
#include "fake_hooks.h"

#include "updater/install/install.h"
#include "updates/pending_update.h"

namespace brindal::updates::testing {

FakeHooks::FakeHooks() {
    hooks.updates = &updates;
    hooks.quitting = &quitting;
    hooks.installing = &installing;
    hooks.current_version = updater::Version{0, 2, 0, {}, {}};
    hooks.bundle_type = BundleType::Deb;
    hooks.service_host = "brindal.ai";
    // The dialog, including whether it takes focus, is recorded and waiters woken before answer
    // runs. answer runs without the mutex, so the script may call the accessors.
    hooks.show_dialog = [this](const platform::DialogRequest& request) {
        ShownDialog shown{request.title,
                          request.message,
                          request.kind,
                          request.ok_label,
                          request.cancel_label.value_or(""),
                          request.takes_focus};
        {
            std::lock_guard lock(m_mutex);
            m_dialogs.push_back(shown);
        }
        m_changed.notify_all();
        return answer(shown);
    };
    hooks.is_main_window_visible = [this] { return window_visible.load(); };
    hooks.automatic_updates_enabled = [this] { return automatic.load(); };
    hooks.open_url = [this](const std::string& url) {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
    };
    hooks.set_tray_tooltip = [this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_tooltips.push_back(text);
    };
    hooks.set_update_menu_label = [this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_labels.push_back(text);
    };
    hooks.fetch_update = updater::download_and_verify;
    hooks.install = updater::install_update;
    hooks.restart = [this] {
        std::lock_guard lock(m_mutex);
        ++m_restarts;
    };
    // Queued tasks are not run here but wait for run_spawned, so a test can check what was shown
    // before and after the background work.
    hooks.spawn = [this](std::function<void()> task) {
        std::lock_guard lock(m_mutex);
        m_spawned.push_back(std::move(task));
    };
}

std::vector<ShownDialog> FakeHooks::dialogs() const {
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}
std::vector<std::string> FakeHooks::tooltips() const {
    std::lock_guard lock(m_mutex);
    return m_tooltips;
}
std::vector<std::string> FakeHooks::labels() const {
    std::lock_guard lock(m_mutex);
    return m_labels;
}
std::vector<std::string> FakeHooks::opened_urls() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}
// Swaps the queue out under the lock and runs the tasks after releasing it, so a task may show
// dialogs or spawn more. Tasks spawned meanwhile wait for the next call and are not counted in
// this return.
size_t FakeHooks::run_spawned() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_spawned);
    }
    for (auto& task : tasks) task();
    return tasks.size();
}
int FakeHooks::restarts() const {
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

// Only show_dialog notifies m_changed; the predicate is rechecked on every wake, and the call
// returns false after 30 seconds without enough dialogs.
bool FakeHooks::wait_for_dialogs(size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_dialogs.size() >= count; });
}

StateView view(Updates& updates) {
    auto state = lock_update_state(updates);
    StateView v;
    if (state->pending_update) {
        v.has_pending = true;
        v.pending_version = state->pending_update->update.version;
        // The bytes are copied into a string through the buffer's view so tests can compare them
        // as text.
        v.pending_bytes = state->pending_update->bytes.view();
    }
    v.offered_version = state->offered_version;
    v.checking = state->checking;
    v.notice_deferred = state->notice_deferred;
    return v;
}

}  // namespace brindal::updates::testing
