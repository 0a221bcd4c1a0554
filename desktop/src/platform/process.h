// Starting the program again. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindal::platform {

// What the build records of its own launch, for relaunching and updating.
struct LaunchRecord {
    std::vector<std::string> argv;                  // the command line, program path first
    std::optional<std::filesystem::path> appimage;  // APPIMAGE, when set and non-empty
    std::optional<std::filesystem::path> appdir;    // APPDIR, when set and non-empty
};

LaunchRecord record_launch();

// Starts the program anew (the AppImage when there is one, else the
// running executable) with `argv`'s arguments after the first and the
// standard streams inherited. Failures are ignored.
void relaunch(const std::optional<std::filesystem::path>& appimage, const std::vector<std::string>& argv);

}  // namespace brindal::platform
