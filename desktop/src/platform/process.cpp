#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "base/text.h"

extern char** environ;

namespace brindal::platform {

Result<std::filesystem::path> running_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return text::os_error(error.value());
    return path;
}

Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& argv) {
    if (program.empty()) return make_error("the program's path is not known");
    std::vector<std::string> args;
    args.push_back(program.string());
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (auto& arg : args) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), environ);
    if (spawned != 0) return text::os_error(spawned);
    return success();
}

}  // namespace brindal::platform
