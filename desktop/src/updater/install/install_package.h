// The privileged install of a deb or rpm package through the system's
// package tool. Any thread; blocks until the tool and any password prompt end.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brindal::updater {

struct PackageTool {
    std::string_view program;
    std::string_view flag;
    std::string_view extension;
};

inline constexpr PackageTool kDpkgTool{"dpkg", "-i", "deb"};
inline constexpr PackageTool kRpmTool{"rpm", "-U", "rpm"};

// Stages `bytes` as "package.<extension>" in a private directory under the
// first of `candidates` that takes it, runs the tool through pkexec, else
// sudo with a password from zenity or kdialog, else plain sudo, and removes
// the directory again.
Result<void> install_package(std::string_view bytes, const PackageTool& tool,
                             const std::vector<std::filesystem::path>& candidates);

}  // namespace brindal::updater
