/*
 * Turns the update feature's questions and messages into platform DialogRequests and shows them
 * through the hooks' show_dialog, which blocks the calling thread until the user answers.
 * ask_dialog and message_dialog fill the request. prompt_restart asks the restart question through
 * ask_dialog and, on "Restart now", calls install_pending_update with restart set.
 */
#include "updates/dialogs.h"

#include "updates/install.h"

namespace brindal::updates {

std::string restart_title(std::string_view version) {
    return "Brindal " + std::string(version) + " is ready";
}

bool ask_dialog(const UpdateHooks& hooks, CheckKind kind, std::string title, std::string message,
                std::string ok_label, std::string cancel_label) {
    platform::DialogRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.kind = platform::MessageKind::Info;
    request.ok_label = std::move(ok_label);
    request.cancel_label = std::move(cancel_label);
    // Only a check the user started brings the question to the front; a background one shows it
    // without taking focus.
    request.takes_focus = kind == CheckKind::Interactive;
    return hooks.show_dialog(request);
}

void message_dialog(const UpdateHooks& hooks, std::string title, std::string message,
                    platform::MessageKind kind) {
    platform::DialogRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    // No button labels are set, so the request keeps its own defaults, and the answer is thrown
    // away.
    request.kind = kind;
    (void)hooks.show_dialog(request);
}

void prompt_restart(const UpdateHooks& hooks, CheckKind kind, std::string_view version) {
    bool restart_now = ask_dialog(hooks, kind, restart_title(version), std::string(kRestartMessage),
                                  std::string(kRestartNowButton), std::string(kLaterButton));
    // On "Later", on closing, or when the dialog fails, nothing happens here and the pending
    // update stays in Updates.
    if (restart_now) install_pending_update(hooks, /*restart=*/true);
}

}  // namespace brindal::updates
