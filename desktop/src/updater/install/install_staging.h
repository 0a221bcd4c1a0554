// Where an update is staged while it is installed: the candidate
// directories and fresh private directories in them. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brindal::updater {

// The environment the candidate rule reads; unset variables are nullopt.
struct StagingEnvironment {
    std::optional<std::string> tmpdir;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
    // The password database's home directory; asked only when HOME gives none.
    std::function<std::optional<std::string>()> password_home;
};

StagingEnvironment process_staging_environment();

// In order: TMPDIR (else "/tmp"), the user cache directory (XDG_CACHE_HOME
// when absolute, else ~/.cache; skipped without a home), the directory
// holding the executable. Candidates that yield no path are left out.
std::vector<std::filesystem::path> staging_candidates(const StagingEnvironment& environment,
                                                      const std::filesystem::path& executable_path);

// `count` letters and digits from getrandom(2).
Result<std::string> random_alphanumeric(size_t count);

// Creates `parent`/`name_prefix` followed by six random letters and digits,
// mode 0700, and returns its path; the system's error text on failure.
Result<std::filesystem::path> create_staging_dir(const std::filesystem::path& parent,
                                                 std::string_view name_prefix);

}  // namespace brindal::updater
