// Starting the program again. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace brindal::platform {

// What the build records of its own launch, for relaunching and updating.
// Read it at start-up: once a package tool has renamed a new file over the
// executable, /proc/self/exe names the old, deleted file.
struct LaunchRecord {
    Result<std::filesystem::path> executable{std::filesystem::path()};  // as the kernel names it
    std::vector<std::string> argv;                  // the command line, program path first
    std::optional<std::filesystem::path> appimage;  // APPIMAGE, when set and non-empty
};

LaunchRecord record_launch();

// Starts `program` as a new process with `argv`'s arguments after the
// first and the standard streams inherited.
Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& argv);

}  // namespace brindal::platform
