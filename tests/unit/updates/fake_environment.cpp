/*
 * Fills an update environment whose callbacks record dialogs, tooltips, menu labels, opened URLs,
 * restarts and install-failure reports into vectors guarded by one mutex. Dialog answers, window
 * visibility and the automatic-updates setting come from fields a test can set. Fetching and
 * installing use the real download_and_verify and install_update until a test replaces them.
 * Accessors copy the records under the same lock, and view snapshots the shared update state.
 */
#include "fake_environment.h"

#include "updater/install/install.h"
#include "updates/pending_update.h"

namespace brindal::updates::testing {

FakeEnvironment::FakeEnvironment() {
    env.updates = &updates;
    env.quitting = &quitting;
    env.current_version = updater::Version{0, 2, 0, {}, {}};
    env.bundle_type = BundleType::Deb;
    env.service_host = "brindal.ai";
    // The dialog is recorded and waiters are woken before answer runs. answer is called with the
    // mutex released, so a script that reads the recorded dialogs does not block on a lock held
    // here.
    env.show_dialog = [this](const platform::DialogRequest& request) {
        ShownDialog shown{request.title, request.message, request.kind, request.ok_label,
                          request.cancel_label.value_or("")};
        {
            std::lock_guard lock(m_mutex);
            m_dialogs.push_back(shown);
        }
        m_changed.notify_all();
        return answer(shown);
    };
    env.is_main_window_visible = [this] { return window_visible.load(); };
    env.automatic_updates_enabled = [this] { return automatic.load(); };
    env.open_url = [this](const std::string& url) {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(url);
    };
    env.set_tray_tooltip = [this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_tooltips.push_back(text);
    };
    env.set_update_menu_label = [this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_labels.push_back(text);
    };
    env.fetch_update = updater::download_and_verify;
    env.install = updater::install_update;
    env.restart = [this] {
        std::lock_guard lock(m_mutex);
        ++m_restarts;
    };
    env.spawn_install_failure_report = [this](std::string version) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(version));
    };
}

std::vector<ShownDialog> FakeEnvironment::dialogs() const {
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}
std::vector<std::string> FakeEnvironment::tooltips() const {
    std::lock_guard lock(m_mutex);
    return m_tooltips;
}
std::vector<std::string> FakeEnvironment::labels() const {
    std::lock_guard lock(m_mutex);
    return m_labels;
}
std::vector<std::string> FakeEnvironment::opened_urls() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}
std::vector<std::string> FakeEnvironment::failure_reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}
int FakeEnvironment::restarts() const {
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

// Waits on m_changed, which only show_dialog notifies, and rechecks the count after each wake.
// Returns false if fewer than `count` dialogs exist after 30 seconds.
bool FakeEnvironment::wait_for_dialogs(size_t count) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_dialogs.size() >= count; });
}

// Copies the fields under one hold of the state lock so the snapshot is consistent; without a
// pending update the pending fields keep their defaults.
StateView view(Updates& updates) {
    auto state = lock_update_state(updates);
    StateView v;
    if (state->pending_update) {
        v.has_pending = true;
        v.pending_version = state->pending_update->update.version;
        v.pending_bytes = state->pending_update->bytes;
    }
    v.offered_version = state->offered_version;
    v.checking = state->checking;
    v.notice_deferred = state->notice_deferred;
    return v;
}

}  // namespace brindal::updates::testing
