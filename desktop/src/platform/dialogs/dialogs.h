// Native message dialogs. show_and_wait blocks its caller and must not be
// called on the GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindal::platform {

enum class MessageKind { Info, Warning };

struct DialogRequest {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::Info;
    std::string ok_label = "OK";
    std::optional<std::string> cancel_label;  // two buttons when set
    // False for a dialog the user did not ask for: it opens beside the window
    // the user types in, neither taking the keyboard focus nor holding the
    // program's other windows, and asks for attention instead.
    bool takes_focus = true;
};

// Shows a dialog without parent on the GUI thread, modal when it takes the focus (title as window
// title and heading, message as plain text wrapped to fit the screen, the
// icon of its kind: warning, question for two buttons, else information)
// and waits for the answer: true
// when the ok button was chosen; false for cancel, closing, or a dialog that
// could not be shown.
bool show_and_wait(const DialogRequest& request);

}  // namespace brindal::platform
