// Reading and writing "updates.json" at a given place, without the
// application around it. Any thread; no lock guards the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace brindal::updates {

inline constexpr std::string_view kPreferenceFileName = "updates.json";

// `{"automatic":true}` or `{"automatic":false}` and a line feed.
std::string_view update_preference_content(bool automatic);

// What the bytes of the file say: the boolean member "automatic" of a JSON
// object, and true for anything else.
bool parse_update_preference(std::string_view bytes);

// True unless the file at `path` clearly says false; absent path: true.
bool read_update_preference(const std::optional<std::filesystem::path>& path);

// Replaces the file at `path` whole, creating its parent directories. Absent
// path: nothing at all, and success.
Result<void> write_update_preference(const std::optional<std::filesystem::path>& path, bool automatic);

}  // namespace brindal::updates
