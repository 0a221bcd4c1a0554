// Starting the program again. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindal::platform {

// Starts the program anew (the AppImage when there is one, else the
// running executable) with `argv`'s arguments after the first and the
// standard streams inherited. Failures are ignored.
void relaunch(const std::optional<std::filesystem::path>& appimage, const std::vector<std::string>& argv);

}  // namespace brindal::platform
