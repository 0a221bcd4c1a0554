// Runs the helper programs of an install: found on PATH, started without a
// shell, each argument its own argv entry, waited for. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/install/secret_bytes.h"

namespace brindal::updater {

// Each answers whether the program exited with status 0, or the system's
// error text when it cannot be started, fed or waited for.

// With the standard streams of this process.
Result<bool> run_inherited(const std::vector<std::string>& argv);

// Standard input from /dev/null, standard output into `output`, standard
// error discarded.
Result<bool> run_capturing_output(const std::vector<std::string>& argv, SecretBytes& output);

// `input` on a pipe as standard input, closed afterwards; output discarded.
Result<bool> run_with_input(const std::vector<std::string>& argv, std::string_view input);

}  // namespace brindal::updater
