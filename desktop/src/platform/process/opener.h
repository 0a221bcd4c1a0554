// Hands addresses to the desktop's default handler. Any thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace brindal::platform {

// Runs `xdg-open URL` from PATH as a detached process. Success only means
// that the launcher started.
Result<void> open_url(std::string_view url);

}  // namespace brindal::platform
