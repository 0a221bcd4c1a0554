// Records its own launch, then has a new file renamed over its executable as
// a package tool does, and prints the recorded executable, the one the kernel
// names now and the recorded first argument, one a line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/process/process.h"

int main(int, char** argv) {
    brindal::platform::LaunchRecord record = brindal::platform::record_launch();
    std::filesystem::path self = argv[0];
    std::ofstream(self.string() + ".new") << "the new release\n";
    if (std::rename((self.string() + ".new").c_str(), self.c_str()) != 0) return 1;
    if (!record.executable || record.argv.empty()) return 1;
    std::cout << record.executable.value().string() << "\n"
              << std::filesystem::read_symlink("/proc/self/exe").string() << "\n"
              << record.argv[0] << "\n";
    return 0;
}
