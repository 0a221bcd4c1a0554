/*
 * Finds the per-user directories the XDG way and prepares private folders. xdg_dir accepts the
 * variable only when its value starts with '/'. Otherwise it joins a fallback onto home_dir, which
 * reads HOME first and then the password database. The app_* functions append an identifier to
 * those results and pass nullopt through. keep_folder_private checks whether the path exists
 * without following a final symlink, creates it when asked, and then narrows its permissions
 * through the files helpers.
 */
#include "platform/process/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/file.h"

namespace brindal::platform {

namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value is ignored, so XDG_CONFIG_HOME=conf falls back to the home
    // directory joined with ".config".
    if (value && *value == '/') return std::filesystem::path(value);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
    if (auto dir = absolute_env(variable)) return dir;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is indeterminate, and a 16384-byte buffer is used in that
    // case.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // Success needs a zero return and a non-null result. A zero return with found left null means
    // the uid has no entry.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> user_config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> user_cache_dir() {
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}
std::optional<std::filesystem::path> user_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

namespace {

std::optional<std::filesystem::path> joined(std::optional<std::filesystem::path> base,
                                            std::string_view identifier) {
    if (!base) return std::nullopt;
    // A base of "/home/u/.config" and the identifier "app" give "/home/u/.config/app".
    return *base / std::string(identifier);
}

}  // namespace

std::optional<std::filesystem::path> app_config_dir(std::string_view identifier) {
    return joined(user_config_dir(), identifier);
}
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
    return joined(user_data_dir(), identifier);
}
std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier) {
    return joined(user_cache_dir(), identifier);
}

Result<void> keep_folder_private(const std::filesystem::path& path, MissingFolder missing) {
    std::error_code error;
    const bool present =
        std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
    if (!present && missing == MissingFolder::Leave) return success();
    if (!present) {
        // A creation failure is returned as it is. The permission step runs only on a path that
        // already existed or was just made.
        if (auto made = files::create_private_directories(path); !made) return made;
    }
    return files::make_directory_private(path);
}

}  // namespace brindal::platform
