/*
 * Runs one update check for the app and acts on its answer. run_update_check first reads the
 * shared update state: a downloaded update that is waiting only repeats the restart prompt, and a
 * check that is already running turns this one away, with a dialog only for an interactive check.
 * Otherwise it sets the checking flag, which CheckingFlag clears on every return, asks the feed
 * through ask_feed, and shows failure or up-to-date dialogs only when interactive. A newer release
 * goes to offer_update, which picks nothing, the download page, a question or an automatic
 * download, and remembers a declined version.
 */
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
    // Clearing in the destructor means an early return or an exception during the check still lets
    // later checks start.
    ~CheckingFlag() { lock_update_state(m_updates)->checking = false; }
    CheckingFlag(const CheckingFlag&) = delete;
    CheckingFlag& operator=(const CheckingFlag&) = delete;

private:
    Updates& m_updates;
};

Result<std::optional<updater::UpdateRecord>> ask_feed(const UpdateHooks& hooks) {
    // An AppImage install replaces the AppImage, not the program inside it.
    std::string executable;
    // The AppImage path is preferred; without it the executable path is used, and an error from
    // that lookup becomes the check's error.
    if (hooks.appimage_path) {
        executable = *hooks.appimage_path;
    } else if (hooks.executable_path) {
        executable = hooks.executable_path.value();
    } else {
        return make_error(hooks.executable_path.error());
    }
    auto updater =
        updater::Updater::make(hooks.updater_settings, hooks.current_version, hooks.bundle_type, executable);
    if (!updater) return std::move(updater).take_error();
    return updater.value().check();
}

void offer_update(const UpdateHooks& hooks, updater::UpdateRecord record, bool interactive,
                  const std::string& current) {
    CheckKind kind = interactive ? CheckKind::Interactive : CheckKind::Background;
    bool is_new;
    {
        auto state = lock_update_state(*hooks.updates);
        // The lock is held only while reading the offered version; the dialogs below run without
        // it.
        is_new = is_new_version(state->offered_version, record.version);
    }
    bool automatic = hooks.automatic_updates_enabled();
    UpdateOffer offer = choose_update_offer(kind, is_new, hooks.bundle_type, automatic);
    if (offer_needs_visible_window(kind, offer) && !hooks.is_main_window_visible()) {
        // Not remembered: showing the window starts a fresh check that offers it.
        defer_update_notice(*hooks.updates);
        return;
    }

    std::string suffix = release_notes_suffix(record.notes);
    switch (offer) {
        case UpdateOffer::Nothing:
            return;
        case UpdateOffer::DownloadPage:
            if (ask_dialog(hooks, kind, offer_title(record.version),
                           download_page_offer_message(current, hooks.service_host, suffix),
                           std::string(kOpenDownloadPageButton), std::string(kNotNowButton))) {
                hooks.open_url(download_page_url(hooks.service_host));
            } else {
                // Declining records the version; later checks compare against it through
                // is_new_version.
                remember_offered_version(*hooks.updates, record.version);
            }
            return;
        case UpdateOffer::Ask:
            if (ask_dialog(hooks, kind, offer_title(record.version), ask_offer_message(current, suffix),
                           std::string(kUpdateButton), std::string(kNotNowButton))) {
                // Accepting the question starts the download as interactive whatever kind the
                // check was, while the automatic case passes the check's own flag.
                download_update(hooks, std::move(record), /*interactive=*/true, kind);
            } else {
                remember_offered_version(*hooks.updates, record.version);
            }
            return;
        case UpdateOffer::Automatic:
            download_update(hooks, std::move(record), interactive, kind);
            return;
    }
}

}  // namespace

void run_update_check(const UpdateHooks& hooks, bool interactive) {
    // While a downloaded update waits, a check only repeats the restart prompt.
    std::optional<std::string> waiting;
    {
        auto state = lock_update_state(*hooks.updates);
        // Only the version is copied out, so the prompt runs after the lock is released.
        if (state->pending_update) waiting = state->pending_update->update.version;
    }
    if (waiting) {
        if (interactive || hooks.is_main_window_visible()) {
            prompt_restart(hooks, interactive ? CheckKind::Interactive : CheckKind::Background, *waiting);
        } else {
            defer_update_notice(*hooks.updates);
        }
        return;
    }

    bool already_checking;
    {
        auto state = lock_update_state(*hooks.updates);
        already_checking = state->checking;
        // Reading and setting the flag under one lock keeps two checks started together from both
        // proceeding.
        state->checking = true;
    }
    if (already_checking) {
        if (interactive) {
            message_dialog(hooks, std::string(kAlreadyCheckingTitle), std::string(kAlreadyCheckingMessage),
                           platform::MessageKind::Info);
        }
        return;
    }
    // Created only after this call set the flag, so a check that was turned away does not clear
    // another check's flag.
    CheckingFlag flag(*hooks.updates);

    std::string current = hooks.current_version.to_string();
    auto answer = ask_feed(hooks);
    if (!answer) {
        // Every failure is logged; the user sees a dialog only for an interactive check.
        report_update_failure("check failed", answer.error());
        if (interactive) {
            message_dialog(hooks, std::string(kCheckFailedTitle), check_failed_message(hooks.service_host),
                           platform::MessageKind::Warning);
        }
        return;
    }
    if (!answer.value()) {
        if (interactive) {
            message_dialog(hooks, std::string(kUpToDateTitle), up_to_date_message(current),
                           platform::MessageKind::Info);
        }
        return;
    }
    offer_update(hooks, std::move(*answer.value()), interactive, current);
}

}  // namespace brindal::updates
