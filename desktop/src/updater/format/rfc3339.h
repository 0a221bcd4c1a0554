// RFC 3339 date-time syntax. Pure; any thread.
#pragma once

#include <string_view>

namespace brindal::updater {

// Whether `text` is an RFC 3339 "date-time" ("2024-05-01T12:30:00Z",
// "2024-05-01t12:30:00.25+02:00"): a real calendar date, hours 0-23,
// minutes 0-59, seconds 0-60 (leap second), an optional fraction and
// "Z" or a numeric offset within ±23:59.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace brindal::updater
