// Builds the window and everything around it once the event loop is ready.
// GUI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/app/app.h"

namespace brindal::app {

Result<void> setup_app(const platform::App& app, std::string base_url,
                       std::vector<std::string> trusted_hosts);

}  // namespace brindal::app
