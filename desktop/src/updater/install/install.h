// Installs a downloaded update over this copy of the program, the way the
// copy was installed. Any thread; blocks for the whole install, password
// prompts included.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/bundle_type.h"
#include "base/result.h"

namespace brindal::updater {

// deb and rpm go through the system's package tool; every other kind
// replaces the AppImage at `executable_path`.
Result<void> install_update(std::string_view bytes, BundleType kind,
                            const std::filesystem::path& executable_path);

// An ar archive whose first member is debian-binary.
bool is_deb_package(std::string_view bytes);
// The rpm lead: its magic and room for the whole 96-byte lead and more.
bool is_rpm_package(std::string_view bytes);

}  // namespace brindal::updater
