// Starting the program again. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace brindal::platform {

// The running executable's path as the kernel names it now. Read it at
// start-up: once a package tool has renamed a new file over it, the link
// names the old, deleted file.
Result<std::filesystem::path> running_executable_path();

// Starts `program` as a new process with `argv`'s arguments after the
// first and the standard streams inherited.
Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& argv);

}  // namespace brindal::platform
