/*
 * Builds the detail "<step>: <error>" and hands it to the diagnostic writer with the "[updates] "
 * prefix, e.g. "[updates] install failed: disk full".
 */
#include "updates/diagnostics.h"

#include <string>

#include "base/diagnostic.h"

namespace brindal::updates {

void report_update_failure(std::string_view step, std::string_view error) {
    std::string detail(step);
    detail.append(": ").append(error);
    write_diagnostic("[updates] ", detail);
}

}  // namespace brindal::updates
