// Per-user directories by the XDG rules. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace brindal::platform {

// HOME when set and non-empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// XDG_CONFIG_HOME when set, non-empty and absolute, else ~/.config.
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_cache_dir();
std::optional<std::filesystem::path> user_data_dir();
// The per-user configuration directory joined with the identifier.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);

enum class MissingFolder { Create, Leave };

// Makes one of the program's own folders the user's alone before anything
// is kept in it: a missing one is created 0700 when asked to (its missing
// parents with the ordinary mode), one of the user's own loses the group's
// and others' permissions. Nothing above it changes. Fails for a folder that
// cannot be made private, which the program uses all the same.
Result<void> keep_folder_private(const std::filesystem::path& path, MissingFolder missing);

// The program's folders for website data and for its cache: the per-user
// directories joined with the identifier.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);
std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier);

}  // namespace brindal::platform
