// Installing a downloaded update. install_pending_update blocks its thread
// for the whole install; any thread but see its callers.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.h"
#include "updates/environment.h"

namespace brindal::updates {

inline constexpr std::string_view kInstallFailedTitle = "The update could not be installed";
inline constexpr std::string_view kCheckForUpdatesLabel = "Check for updates…";

std::string install_failed_message(std::string_view version, std::string_view service_host);

// Takes the pending update out of Updates and installs it; with `restart`
// a successful install restarts the program and never returns.
void install_pending_update(const platform::App& app, bool restart);
void install_pending_update(const UpdateEnvironment& env, bool restart);

// The warning after a failed install that the user asked for.
void report_install_failure(const UpdateEnvironment& env, std::string version);
void report_install_failure(const platform::App& app, std::string version);

}  // namespace brindal::updates
