/*
 * Installs the update held in Updates and handles a failed install. install_pending_update takes
 * the pending update out under the state lock and raises the quitting and installing flags around
 * the installer call. On success it restarts when asked. On failure it clears quitting, restores
 * the menu label and, for a requested restart, spawns the warning.
 */
#include "updates/install.h"

#include <memory>

#include "updates/diagnostics.h"
#include "updates/dialogs.h"
#include "updates/pending_update.h"
#include "updates/update_state.h"

namespace brindal::updates {

std::string install_failed_message(std::string_view version, std::string_view service_host) {
    return "Brindal " + std::string(version) +
           " was downloaded but could not be installed. Your current version still works; you can install "
           "the "
           "new one from " +
           std::string(service_host) + "/download.";
}

void install_pending_update(const UpdateHooks& hooks, bool restart) {
    std::shared_ptr<PendingUpdate> pending;
    {
        auto state = lock_update_state(*hooks.updates);
        // Swapping empties the slot, so a second or concurrent call finds nothing and returns at
        // once.
        pending.swap(state->pending_update);
    }
    if (!pending) return;

    // After a successful install without restart, quitting stays true; only a failure clears it
    // again.
    hooks.quitting->store(true);
    hooks.installing->store(true);
    std::string version = pending->update.version;
    // The installer gets the verified bytes and the executable path recorded in the update record,
    // not a path read now.
    auto installed = hooks.install(pending->bytes.view(), hooks.bundle_type, pending->update.executable_path);
    hooks.installing->store(false);
    if (installed) {
        if (restart) hooks.restart();
        return;
    }

    report_update_failure("install failed", installed.error());
    hooks.quitting->store(false);
    // The menu goes back to the check item because the pending update was already taken out and is
    // dropped with `pending`.
    hooks.set_update_menu_label(std::string(kCheckForUpdatesLabel));
    // The warning waits on the user; the failed install must not.
    if (restart) hooks.spawn([hooks, version] { report_install_failure(hooks, version); });
}

void report_install_failure(const UpdateHooks& hooks, std::string_view version) {
    message_dialog(hooks, std::string(kInstallFailedTitle),
                   install_failed_message(version, hooks.service_host), platform::MessageKind::Warning);
}

}  // namespace brindal::updates
