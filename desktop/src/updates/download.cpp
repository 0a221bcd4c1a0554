#include "updates/download.h"

#include <memory>
#include <optional>

#include "platform/tray.h"
#include "updater/net/progress.h"
#include "updates/diagnostics.h"
#include "updates/dialogs.h"
#include "updates/pending_update.h"
#include "updates/update_state.h"

namespace brindal::updates {

namespace {
constexpr std::string_view kTrayId = "main";
}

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

void download_update(const UpdateEnvironment& env, updater::UpdateRecord record, bool interactive) {
    std::string version = record.version;
    env.set_tray_tooltip(std::string(kDownloadingTooltip));

    // Each distinct percentage is one round trip to the GUI thread, so the
    // tooltip is rewritten only when the integer changes.
    updater::PercentSteps steps;
    auto on_chunk = [&](uint64_t downloaded, std::optional<uint64_t> total) {
        if (auto percent = steps.step(downloaded, total)) env.set_tray_tooltip(downloading_tooltip(*percent));
    };
    auto fetched = env.fetch_update(record, on_chunk);
    env.set_tray_tooltip(std::string(kIdleTooltip));

    if (!fetched) {
        report_update_failure("download failed", fetched.error());
        if (interactive) {
            message_dialog(env, std::string(kDownloadFailedTitle), download_failed_message(env.service_host),
                           platform::MessageKind::Warning);
        }
        return;
    }

    auto pending =
        std::make_shared<PendingUpdate>(PendingUpdate{std::move(record), std::move(fetched).value()});
    {
        auto state = lock_update_state(*env.updates);
        pending.swap(state->pending_update);
    }
    pending.reset();  // an earlier download, freed outside the lock
    env.set_update_menu_label(restart_menu_label(version));
    if (interactive || env.is_main_window_visible()) {
        prompt_restart(env, version);
    } else {
        defer_update_notice(*env.updates);
    }
}

void set_tray_tooltip(const platform::App& app, const std::string& text) {
    if (auto tray = app.tray_by_id(kTrayId)) (void)tray->set_tooltip(text);
}

void set_update_menu_label(const platform::App& app, const std::string& text) {
    std::shared_ptr<platform::MenuItem> item;
    {
        auto state = lock_update_state(app);
        item = state->check_menu_item;
    }
    if (item) (void)item->set_text(text);
}

}  // namespace brindal::updates
