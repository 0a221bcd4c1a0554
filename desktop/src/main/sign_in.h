// Sign-in through the system browser, started from the application and
// completed in its main window. GUI thread.
#pragma once

#include <string>

#include "main/sign_in_core.h"

namespace brindal::platform {
class App;
}

namespace brindal::app {

void start_sign_in(const platform::App& app);
// Loads `address` into window "main" and brings the window to the front.
void load_sign_in_completion(const platform::App& app, const std::string& address);

}  // namespace brindal::app
