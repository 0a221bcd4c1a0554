/*
 * Records how the program was launched and starts it again. record_launch captures the command
 * line from /proc and the AppImage variables. relaunch later uses the AppImage path, or else the
 * running executable, together with those recorded arguments.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

extern char** environ;

namespace brindal::platform {

namespace {

std::optional<std::filesystem::path> path_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

LaunchRecord record_launch() {
    LaunchRecord record;
    // cmdline holds the arguments separated by NUL bytes, so each getline with a '\0' delimiter
    // yields one argument.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(file, arg, '\0')) record.argv.push_back(arg);
    record.appimage = path_variable("APPIMAGE");
    record.appdir = path_variable("APPDIR");
    return record;
}

void relaunch(const std::optional<std::filesystem::path>& appimage, const std::vector<std::string>& argv) {
    std::error_code error;
    // A failed read_symlink leaves the path empty, which the next line turns into a quiet return.
    std::filesystem::path program = appimage ? *appimage : std::filesystem::read_symlink("/proc/self/exe", error);
    if (program.empty()) return;
    std::vector<std::string> args;
    args.push_back(program.string());
    // argv[0] is skipped because the program path found above takes its place.
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (auto& arg : args) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid;
    (void)posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), environ);
}

}  // namespace brindal::platform
