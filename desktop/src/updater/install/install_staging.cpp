/*
 * Decides where temporary install files may go and creates directories with unique names there.
 * The candidate list is TMPDIR or /tmp, then the user's cache directory, then the program's own
 * directory, and callers try them from front to back. A directory name is a fixed prefix plus six
 * random alphanumeric characters from getrandom, and mkdir refuses any name that already exists.
 */
#include "updater/install/install_staging.h"

#include "base/text.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace brindal::updater {

namespace {

constexpr size_t kRandomNameLength = 6;
// A name that is taken already is drawn again; anything else is an error.
constexpr int kNameAttempts = 64;

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> password_database_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when it has no suggestion, so 1024 bytes is the start; on ERANGE the
    // buffer doubles, and once it reaches 1 MiB an ERANGE gives no home.
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
    for (;;) {
        std::string buffer(size, '\0');
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && size < (1u << 20)) {
            size *= 2;
            continue;
        }
        if (error != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

std::optional<std::filesystem::path> user_cache_dir(const StagingEnvironment& environment) {
    const auto& xdg = environment.xdg_cache_home;
    // XDG_CACHE_HOME counts only when it is an absolute path; a relative or empty value falls back
    // to HOME/.cache.
    if (xdg && !xdg->empty() && xdg->front() == '/') return std::filesystem::path(*xdg);
    std::optional<std::string> home = environment.home;
    // The password database is consulted only when HOME is unset or empty, and only when a lookup
    // function was supplied.
    if (!home || home->empty()) home = environment.password_home ? environment.password_home() : std::nullopt;
    if (!home || home->empty()) return std::nullopt;
    return std::filesystem::path(*home) / ".cache";
}

}  // namespace

StagingEnvironment process_staging_environment() {
    // password_database_home is passed as a function, so the lookup runs only if user_cache_dir
    // needs it.
    return StagingEnvironment{environment_value("TMPDIR"), environment_value("XDG_CACHE_HOME"),
                              environment_value("HOME"), password_database_home};
}

std::vector<std::filesystem::path> staging_candidates(const StagingEnvironment& environment,
                                                      const std::filesystem::path& executable_path) {
    // With TMPDIR unset, HOME=/home/u and executable /opt/app/x.AppImage, this gives /tmp,
    // /home/u/.cache and /opt/app.
    std::vector<std::filesystem::path> candidates;
    // An empty TMPDIR names no directory; staging in the working directory
    // instead would be a surprise.
    if (!environment.tmpdir) {
        candidates.emplace_back("/tmp");
    } else if (!environment.tmpdir->empty()) {
        candidates.emplace_back(*environment.tmpdir);
    }
    if (auto cache = user_cache_dir(environment)) candidates.push_back(std::move(*cache));
    auto executable_dir = executable_path.parent_path();
    // A bare file name has an empty parent and adds no candidate.
    if (!executable_dir.empty()) candidates.push_back(std::move(executable_dir));
    return candidates;
}

Result<std::string> random_alphanumeric(size_t count) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // 248 is the largest multiple of 62 below 256: bytes above it are drawn
    // again so that every character is equally likely.
    constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
    std::string out;
    uint8_t pool[64];
    // Rejected bytes can leave fewer than count characters after one draw, so the loop draws again
    // until there are enough.
    while (out.size() < count) {
        ssize_t got = getrandom(pool, sizeof pool, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return text::os_error(errno);
        }
        for (ssize_t i = 0; i < got && out.size() < count; ++i) {
            // Byte 70 gives 70 % 62 = 8, the letter 'I'; byte 250 is skipped.
            if (pool[i] < kLimit) out += kAlphabet[pool[i] % kAlphabet.size()];
        }
    }
    return out;
}

Result<std::filesystem::path> create_staging_dir(const std::filesystem::path& parent,
                                                 std::string_view name_prefix) {
    for (int attempt = 0;; ++attempt) {
        auto suffix = random_alphanumeric(kRandomNameLength);
        if (!suffix.ok()) return std::move(suffix).take_error();
        auto path = parent / (std::string(name_prefix) + suffix.value());
        // mkdir fails with EEXIST on any existing entry, a link included, so a name is never
        // reused; the 0700 mode is further narrowed by the umask.
        if (mkdir(path.c_str(), 0700) == 0) return path;
        // After 64 colliding names the EEXIST itself is returned.
        if (errno != EEXIST || attempt + 1 >= kNameAttempts) return text::os_error(errno);
    }
}

}  // namespace brindal::updater
