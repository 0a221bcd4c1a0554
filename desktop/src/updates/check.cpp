#include "updates/check.h"

#include <optional>
#include <string>

#include "updater/updater.h"
#include "updates/diagnostics.h"
#include "updates/dialogs.h"
#include "updates/download.h"
#include "updates/offer.h"
#include "updates/pending_update.h"
#include "updates/update_state.h"

namespace brindal::updates {

namespace {

// Clears the checking flag however the check ends.
class CheckingFlag {
public:
    explicit CheckingFlag(Updates& updates) : m_updates(updates) {}
    ~CheckingFlag() { lock_update_state(m_updates)->checking = false; }
    CheckingFlag(const CheckingFlag&) = delete;
    CheckingFlag& operator=(const CheckingFlag&) = delete;

private:
    Updates& m_updates;
};

Result<std::optional<updater::UpdateRecord>> ask_feed(const UpdateEnvironment& env) {
    auto updater =
        updater::Updater::make(env.updater_settings, env.current_version, env.bundle_type, env.appimage_path);
    if (!updater) return std::move(updater).take_error();
    return updater.value().check();
}

void offer_update(const UpdateEnvironment& env, updater::UpdateRecord record, bool interactive,
                  const std::string& current) {
    CheckKind kind = interactive ? CheckKind::Interactive : CheckKind::Background;
    bool is_new;
    {
        auto state = lock_update_state(*env.updates);
        is_new = is_new_version(state->offered_version, record.version);
    }
    bool automatic = env.automatic_updates_enabled();
    UpdateOffer offer = choose_update_offer(kind, is_new, env.bundle_type, automatic);
    if (offer_needs_visible_window(kind, offer) && !env.is_main_window_visible()) {
        // Not remembered: showing the window starts a fresh check that offers it.
        defer_update_notice(*env.updates);
        return;
    }

    std::string suffix = release_notes_suffix(record.notes);
    switch (offer) {
        case UpdateOffer::Nothing:
            return;
        case UpdateOffer::DownloadPage:
            if (ask_dialog(env, offer_title(record.version),
                           download_page_offer_message(current, env.service_host, suffix),
                           std::string(kOpenDownloadPageButton), std::string(kNotNowButton))) {
                env.open_url(download_page_url(env.service_host));
            } else {
                remember_offered_version(*env.updates, record.version);
            }
            return;
        case UpdateOffer::Ask:
            if (ask_dialog(env, offer_title(record.version), ask_offer_message(current, suffix),
                           std::string(kUpdateButton), std::string(kNotNowButton))) {
                download_update(env, std::move(record), /*interactive=*/true);
            } else {
                remember_offered_version(*env.updates, record.version);
            }
            return;
        case UpdateOffer::Automatic:
            download_update(env, std::move(record), interactive);
            return;
    }
}

}  // namespace

void run_update_check(const UpdateEnvironment& env, bool interactive) {
    // While a downloaded update waits, a check only repeats the restart prompt.
    std::optional<std::string> waiting;
    {
        auto state = lock_update_state(*env.updates);
        if (state->pending_update) waiting = state->pending_update->update.version;
    }
    if (waiting) {
        if (interactive || env.is_main_window_visible()) {
            prompt_restart(env, *waiting);
        } else {
            defer_update_notice(*env.updates);
        }
        return;
    }

    bool already_checking;
    {
        auto state = lock_update_state(*env.updates);
        already_checking = state->checking;
        state->checking = true;
    }
    if (already_checking) {
        if (interactive) {
            message_dialog(env, std::string(kAlreadyCheckingTitle), std::string(kAlreadyCheckingMessage),
                           platform::MessageKind::Info);
        }
        return;
    }
    CheckingFlag flag(*env.updates);

    std::string current = env.current_version.to_string();
    auto answer = ask_feed(env);
    if (!answer) {
        report_update_failure("check failed", answer.error());
        if (interactive) {
            message_dialog(env, std::string(kCheckFailedTitle), check_failed_message(env.service_host),
                           platform::MessageKind::Warning);
        }
        return;
    }
    if (!answer.value()) {
        if (interactive) {
            message_dialog(env, std::string(kUpToDateTitle), up_to_date_message(current),
                           platform::MessageKind::Info);
        }
        return;
    }
    offer_update(env, std::move(*answer.value()), interactive, current);
}

}  // namespace brindal::updates
