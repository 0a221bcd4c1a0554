// The "[updates] " lines on standard error. Any thread.
#pragma once

#include <string_view>

namespace brindal::updates {

// Writes "[updates] <step>: <error>" and a line feed as one write.
void report_update_failure(std::string_view step, std::string_view error);

}  // namespace brindal::updates
