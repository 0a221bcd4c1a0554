#include "base/environment.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace brindal {

namespace {

// Written once by record_start_environment, read only afterwards.
std::vector<std::string> g_entries;
std::vector<char*> g_pointers;

// The start-up notification belongs to this launch's window: a browser or a
// relaunched copy that took it would claim a launch that has ended.
bool belongs_to_this_launch(std::string_view entry) {
    return entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> start_environment(const char* name) {
    if (g_pointers.empty()) return process_environment(name);
    const std::string_view prefix(name);
    for (const auto& entry : g_entries) {
        if (entry.size() > prefix.size() + 1 && entry.starts_with(prefix) && entry[prefix.size()] == '=')
            return entry.substr(prefix.size() + 1);
    }
    return std::nullopt;
}

void record_start_environment() {
    if (!g_pointers.empty()) return;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!belongs_to_this_launch(*entry)) g_entries.emplace_back(*entry);
    }
    for (auto& entry : g_entries) g_pointers.push_back(entry.data());
    g_pointers.push_back(nullptr);
}

char* const* child_environment() {
    return g_pointers.empty() ? environ : g_pointers.data();
}

}  // namespace brindal
