// Filling the placeholders of an update endpoint. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/bundle_type.h"

namespace brindal::updater {

inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kArch = "x86_64";

// The version with control characters, "+" and bytes above 0x7F written as "%XX".
std::string encode_version_for_url(std::string_view version);

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}},
// also in their %7B%7B…%7D%7D spellings; an unknown kind reads "unknown".
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, BundleType bundle);

}  // namespace brindal::updater
