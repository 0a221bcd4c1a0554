// Endpoint and download addresses read as WHATWG URLs. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::updater {

struct AbsoluteUrl {
    std::string href;    // the serialised URL
    std::string scheme;  // without ":"
};

// Parses `text` with no base URL; the error is the URL parser's text.
Result<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace brindal::updater
