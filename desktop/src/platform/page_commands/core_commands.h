// The core commands the platform answers for a page, once the call has
// passed the grant check. GUI thread.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/app/app.h"
#include "platform/page_commands/command_message.h"
#include "platform/window/window.h"

namespace brindal::platform {

// Runs `call` for the calling window and returns its JSON answer; a command
// the platform does not offer fails with "Command {} is not implemented".
Result<nlohmann::json> run_core_command(const App& app, const Window& window, const CommandCall& call);

}  // namespace brindal::platform
