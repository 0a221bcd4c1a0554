// What a page posts on the command channel, and which pages count as the
// application's own. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace brindal::platform {

// A well-formed call: `command` is "plugin:NAME|COMMAND", `args` an object.
struct CommandCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object();
};

inline constexpr size_t kMaxCommandMessageBytes = 1024 * 1024;
inline constexpr int kMaxCommandMessageDepth = 64;

// The error a page receives for a message that is not a well-formed call,
// saying `why`; and the one for a message of more than
// kMaxCommandMessageBytes.
Error invalid_command_message(std::string_view why);
Error oversized_command_message();

// Reads the JSON text of a posted message: an object with a string "cmd"
// and an optional object "args", nothing else. The error is the text the
// page receives.
Result<CommandCall> parse_command_message(std::string_view json_text);

// Whether `uri` is a page of the in-app origin: that exact origin, then
// the end, a path, a query or a fragment.
bool is_in_app_page(std::string_view uri);

}  // namespace brindal::platform
