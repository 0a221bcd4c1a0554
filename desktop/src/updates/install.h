// Installing a downloaded update. install_pending_update blocks its thread
// for the whole install; any thread but see its callers.
#pragma once

#include "platform/app.h"

namespace brindal::updates {

// Takes the pending update out of Updates and installs it; with `restart`
// a successful install restarts the program and never returns.
void install_pending_update(const platform::App& app, bool restart);

}  // namespace brindal::updates
