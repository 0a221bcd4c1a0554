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

void install_pending_update(const UpdateEnvironment& env, bool restart) {
    std::shared_ptr<PendingUpdate> pending;
    {
        auto state = lock_update_state(*env.updates);
        pending.swap(state->pending_update);
    }
    if (!pending) return;

    env.quitting->store(true);
    std::string version = pending->update.version;
    auto installed = env.install(pending->bytes, env.bundle_type, pending->update.executable_path);
    if (installed) {
        if (restart) env.restart();
        return;
    }

    report_update_failure("install failed", installed.error());
    env.quitting->store(false);
    env.set_update_menu_label(std::string(kCheckForUpdatesLabel));
    if (restart) env.spawn_install_failure_report(std::move(version));
}

void report_install_failure(const UpdateEnvironment& env, std::string version) {
    message_dialog(env, std::string(kInstallFailedTitle), install_failed_message(version, env.service_host),
                   platform::MessageKind::Warning);
}

}  // namespace brindal::updates
