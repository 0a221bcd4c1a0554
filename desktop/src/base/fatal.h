// Internal failures that leave nothing to go on. Any thread.
#pragma once

#include <string_view>

namespace brindal {

// Writes `message` and a line feed to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace brindal
