/*
 * Records how the program was started and starts it again. record_launch reads the executable's
 * link, the NUL-separated command line and APPIMAGE into a LaunchRecord. relaunch takes a program
 * path and such an argv, puts the path in place of argv's first element, and spawns it with
 * child_environment.
 */
#include "platform/process/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/environment.h"
#include "base/text.h"

namespace brindal::platform {

namespace {

std::optional<std::filesystem::path> path_variable(const char* name) {
    auto value = process_environment(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(*value);
}

Result<std::filesystem::path> running_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // The errno value becomes the record's error instead of a path.
    if (error) return text::os_error(error.value());
    return path;
}

}  // namespace

LaunchRecord record_launch() {
    LaunchRecord record;
    record.executable = running_executable_path();
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(file, arg, '\0')) record.argv.push_back(arg);
    record.appimage = path_variable("APPIMAGE");
    return record;
}

Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    if (program.empty()) return make_error("the program's path is not known");
    std::vector<std::string> args;
    args.push_back(program.string());
    // Starting at 1 drops the recorded argv[0], and an empty argv yields just the program path.
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (auto& arg : args) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid;
    // posix_spawn returns the error number itself rather than setting errno. The child's pid is
    // not kept, so nothing waits for it.
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), child_environment());
    if (spawned != 0) return text::os_error(spawned);
    return success();
}

}  // namespace brindal::platform
