#include "updates/diagnostics.h"

#include <cstdio>
#include <string>

namespace brindal::updates {

void report_update_failure(std::string_view step, std::string_view error) {
    std::string line = "[updates] ";
    line.append(step).append(": ").append(error).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brindal::updates
