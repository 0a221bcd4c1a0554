// The shared web context: persistent website data and the in-app scheme.
// GUI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/app/app.h"

namespace brindal::platform {

// Creates the web context with a persistent data store under the user's
// data and cache directories and serves the in-app scheme from the asset
// table. Called once while the application is built.
void init_web_context(const App& app);
WebKitWebContext* web_context();

}  // namespace brindal::platform
