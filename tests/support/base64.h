// Test-support helpers shared by tests and benchmarks. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindal::testing {

// Standard base64 with padding, as minisign files and update feeds carry it.
std::string to_base64(std::string_view bytes);

}  // namespace brindal::testing
