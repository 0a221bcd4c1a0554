// The page and HTTP response that answer the browser's callback. Pure; any thread.
#pragma once

#include <string>

namespace brindal::loopback {

enum class CallbackOutcome { SignedIn, NotCompleted };

// The small dark result page for an outcome.
std::string result_page(CallbackOutcome outcome);
// The whole response: a 200 status line, four headers, a blank line and the
// page. The status is 200 whatever the outcome.
std::string callback_response(CallbackOutcome outcome);

}  // namespace brindal::loopback
