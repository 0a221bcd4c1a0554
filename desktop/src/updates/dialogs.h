// The update feature's native dialogs. Any thread but the GUI thread: each
// call waits for the user's answer on the calling thread, which is a task
// thread of its own (platform::spawn) or the background update thread, so
// no other update work waits behind it.
#pragma once

#include <string>
#include <string_view>

#include "platform/dialogs/dialogs.h"
#include "updates/offer.h"
#include "updates/update_hooks.h"

namespace brindal::updates {

inline constexpr std::string_view kRestartMessage =
    "Restart Brindal to finish updating. It takes a few seconds, and your conversations are kept.\n\n"
    "Choose Later and the update is installed the next time you quit Brindal.";
inline constexpr std::string_view kRestartNowButton = "Restart now";
inline constexpr std::string_view kLaterButton = "Later";

std::string restart_title(std::string_view version);

// An information question with two buttons; true for the ok button, false
// for cancel, closing, or a dialog that could not be shown. A background
// check's question does not take the keyboard focus.
bool ask_dialog(const UpdateHooks& hooks, CheckKind kind, std::string title, std::string message,
                std::string ok_label, std::string cancel_label);

// A message with one "OK" button; returns once it has been closed.
void message_dialog(const UpdateHooks& hooks, std::string title, std::string message,
                    platform::MessageKind kind);

// "Brindal {} is ready": "Restart now" installs the pending update and
// restarts; "Later" leaves it waiting for the user's Quit. `kind`: the check
// that found the update.
void prompt_restart(const UpdateHooks& hooks, CheckKind kind, std::string_view version);

}  // namespace brindal::updates
