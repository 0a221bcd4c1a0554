// The environment as the program reads it and as it hands it on. Any thread
// once record_start_environment has run.
#pragma once

#include <optional>
#include <string>

namespace brindal {

// A variable's value, or none when it is unset or empty.
std::optional<std::string> process_environment(const char* name);

// A variable's value as the program found it at start (the current value
// when nothing was recorded), or none when it was unset or empty.
std::optional<std::string> start_environment(const char* name);

// Keeps the environment as the program found it. Call first thing, before
// any thread starts and before the program sets a variable of its own.
void record_start_environment();

// What every program this one starts gets: the user's environment as the
// program found it, so that a variable set for the web view alone never
// passes for the user's own choice. A "NAME=value" array ending in null;
// the current environment when none was recorded.
char* const* child_environment();

}  // namespace brindal
