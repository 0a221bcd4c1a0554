// Installing a downloaded update. install_pending_update blocks its thread
// for the whole install; any thread but see its callers.
#pragma once

#include <string>
#include <string_view>

#include "updates/update_hooks.h"

namespace brindal::updates {

inline constexpr std::string_view kInstallFailedTitle = "The update could not be installed";
inline constexpr std::string_view kCheckForUpdatesLabel = "Check for updates…";

std::string install_failed_message(std::string_view version, std::string_view service_host);

// Takes the pending update out of Updates and installs it; with `restart`
// a successful install restarts the program and never returns, and a failed
// one starts its warning as a task of its own.
void install_pending_update(const UpdateHooks& hooks, bool restart);

// The warning after a failed install that the user asked for.
void report_install_failure(const UpdateHooks& hooks, std::string_view version);

}  // namespace brindal::updates
