// Per-user directories by the XDG rules. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brindal::platform {

// HOME when set and non-empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();
// XDG_CONFIG_HOME when set, non-empty and absolute, else ~/.config.
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_cache_dir();
std::optional<std::filesystem::path> user_data_dir();
// The per-user configuration directory joined with the identifier.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);

}  // namespace brindal::platform
