/*
 * Downloads a found update while the tray tooltip shows its progress. It then stores the update as
 * the pending update in the shared Updates state, and either offers the restart at once or hands
 * the notice to defer_update_notice. The fetch, the state swap and the dialogs all run on the
 * caller's thread through UpdateHooks. The two tray helpers at the end are what update_hooks binds
 * to set_tray_tooltip and set_update_menu_label.
 */
#include "updates/download.h"

#include <memory>
#include <optional>

#include "context/main_labels.h"
#include "platform/tray/tray.h"
#include "updater/net/progress.h"
#include "updates/diagnostics.h"
#include "updates/dialogs.h"
#include "updates/pending_update.h"
#include "updates/update_state.h"

namespace brindal::updates {

std::string downloading_tooltip(uint64_t percent) {
    return std::string(kDownloadingTooltip) + ", " + std::to_string(percent) + "%";
}

std::string restart_menu_label(std::string_view version) {
    return "Restart to update to " + std::string(version);
}

std::string download_failed_message(std::string_view service_host) {
    return "Nothing was changed. Brindal will try again later, or you can download the new version from " +
           std::string(service_host) + "/download.";
}

void download_update(const UpdateHooks& hooks, updater::UpdateRecord record, bool interactive,
                     CheckKind kind) {
    // The version is copied before `record` is moved into the PendingUpdate, so the menu label and
    // the prompt can still use it.
    std::string version = record.version;
    hooks.set_tray_tooltip(std::string(kDownloadingTooltip));

    // Each distinct percentage is one round trip to the GUI thread, so the
    // tooltip is rewritten only when the integer changes.
    updater::PercentSteps steps;
    auto on_chunk = [&](uint64_t downloaded, std::optional<uint64_t> total) {
        if (auto percent = steps.step(downloaded, total))
            hooks.set_tray_tooltip(downloading_tooltip(*percent));
    };
    auto fetched = hooks.fetch_update(record, on_chunk);
    // The tooltip is reset whether the fetch succeeded or failed, so it never stays on a stale
    // percentage.
    hooks.set_tray_tooltip(std::string(kIdleTooltip));

    if (!fetched) {
        report_update_failure("download failed", fetched.error());
        // A background failure goes only to standard error; only a user who is waiting sees the
        // warning.
        if (interactive) {
            message_dialog(hooks, std::string(kDownloadFailedTitle),
                           download_failed_message(hooks.service_host), platform::MessageKind::Warning);
        }
        return;
    }

    auto pending =
        std::make_shared<PendingUpdate>(PendingUpdate{std::move(record), std::move(fetched).value()});
    {
        auto state = lock_update_state(*hooks.updates);
        // The new update goes into the state and any earlier pending one comes out into `pending`,
        // so a second download replaces the first instead of queueing behind it.
        pending.swap(state->pending_update);
    }
    pending.reset();  // an earlier download, freed outside the lock
    hooks.set_update_menu_label(restart_menu_label(version));
    // When no user is waiting and the window is hidden, the restart offer is not shown now;
    // defer_update_notice keeps it for later.
    if (interactive || hooks.is_main_window_visible()) {
        prompt_restart(hooks, kind, version);
    } else {
        defer_update_notice(*hooks.updates);
    }
}

void set_tray_tooltip(const platform::App& app, const std::string& text) {
    if (auto tray = app.tray_by_id(context::kMainTrayId)) (void)tray->set_tooltip(text);
}

void set_update_menu_label(const platform::App& app, const std::string& text) {
    std::shared_ptr<platform::MenuItem> item;
    {
        auto state = lock_update_state(app);
        // The item is copied out under the lock and its text is set after the lock is released, so
        // the GUI round trip does not hold the update state.
        item = state->check_menu_item;
    }
    if (item) (void)item->set_text(text);
}

}  // namespace brindal::updates
