// Standard HTTP reason phrases. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindal::updater {

// The registered reason phrase of a status code, or empty when it has none.
std::string_view reason_phrase(uint16_t status);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(uint16_t status);

}  // namespace brindal::updater
