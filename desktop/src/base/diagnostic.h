// Diagnostic lines on standard error. Any thread.
#pragma once

#include <string_view>

namespace brindal {

// Writes `prefix`, `detail` and a line feed in one write, so that lines of
// several threads never mix.
void write_diagnostic(std::string_view prefix, std::string_view detail = {});

}  // namespace brindal
