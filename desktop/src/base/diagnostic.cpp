#include "base/diagnostic.h"

#include <cstdio>
#include <string>

namespace brindal {

void write_diagnostic(std::string_view prefix, std::string_view detail) {
    std::string line;
    line.reserve(prefix.size() + detail.size() + 1);
    line.append(prefix).append(detail).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brindal
