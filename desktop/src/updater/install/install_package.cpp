/*
 * Installs a deb or rpm through the system package tool with root rights. The bytes are first
 * written to a new directory that only the owner can enter, and StagedPackage removes that
 * directory again when it goes out of scope. The tool is tried through pkexec, then through sudo
 * fed a password from a graphical dialog, then through sudo with inherited streams. The first
 * attempt that exits with status 0 ends the install, and a password sudo that cannot be started or
 * fed returns its error at once.
 */
#include "updater/install/install_package.h"

#include "base/file.h"
#include "base/text.h"
#include "updater/install/install_process.h"
#include "updater/install/install_staging.h"
#include "updater/install/secret_bytes.h"

#include <fcntl.h>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace brindal::updater {

namespace {

constexpr std::string_view kStagingPrefix = "brindal_";
constexpr std::string_view kNoTemporaryDirectory = "failed to create temporary directory";
constexpr std::string_view kInstallFailed = "Failed to install package";
constexpr std::string_view kPasswordTitle = "--title=Authentication Required";
constexpr std::string_view kPasswordText = "Enter your password to install the update:";

// Move-only owner of the staging directory; moving empties the source's directory path, so only
// one destructor removes it.
class StagedPackage {
public:
    StagedPackage(std::filesystem::path dir, std::filesystem::path file)
        : m_dir(std::move(dir)), m_file(std::move(file)) {}
    ~StagedPackage() {
        if (m_dir.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    StagedPackage(StagedPackage&& other) noexcept
        : m_dir(std::exchange(other.m_dir, {})), m_file(std::move(other.m_file)) {}
    StagedPackage& operator=(StagedPackage&&) = delete;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_file;
};

// Exclusive, no-follow creation makes the package file a new 0600 file; short writes continue and
// EINTR retries.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    files::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return text::os_error(errno);
    while (!bytes.empty()) {
        ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return text::os_error(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (fd.close() != 0) return text::os_error(errno);
    return success();
}

std::optional<StagedPackage> stage_package(std::string_view bytes, const PackageTool& tool,
                                           const std::vector<std::filesystem::path>& candidates) {
    // For kDpkgTool this gives the prefix "brindal_deb_update" and the file "package.deb".
    std::string prefix = std::string(kStagingPrefix) + std::string(tool.extension) + "_update";
    std::string file_name = "package." + std::string(tool.extension);
    for (const auto& candidate : candidates) {
        auto dir = create_staging_dir(candidate, prefix);
        // A candidate that cannot take a directory is skipped, and the next one is tried.
        if (!dir.ok()) continue;
        // The package tool may run in another working directory (pkexec
        // starts in root's home), so it gets an absolute path.
        std::error_code error;
        auto absolute_dir = std::filesystem::absolute(dir.value(), error);
        // If absolute() fails, the path is used as create_staging_dir returned it.
        if (error) absolute_dir = dir.value();
        StagedPackage staged(absolute_dir, absolute_dir / file_name);
        if (write_new_file(staged.file(), bytes).ok()) return staged;
        // Going out of scope removes the directory again.
    }
    return std::nullopt;
}

// The trimmed answer of the first password dialog that gives one, followed
// by a line feed, ready for sudo -S.
std::optional<SecretBytes> ask_password() {
    // zenity first, then kdialog; a dialog that cannot be started or exits non-zero passes the
    // turn to the next one.
    const std::vector<std::vector<std::string>> dialogs = {
        {"zenity", "--password", std::string(kPasswordTitle), "--text=" + std::string(kPasswordText)},
        {"kdialog", "--password", std::string(kPasswordText)},
    };
    for (const auto& argv : dialogs) {
        SecretBytes output;
        auto answered = run_capturing_output(argv, output);
        if (!answered.ok() || !answered.value()) continue;
        // Zenity output "pw\n" is trimmed to "pw" and handed back as "pw\n".
        SecretBytes line(text::trim_unicode_white_space(output.view()));
        line.push_back('\n');
        return line;
    }
    return std::nullopt;
}

}  // namespace

Result<void> install_package(std::string_view bytes, const PackageTool& tool,
                             const std::vector<std::filesystem::path>& candidates) {
    auto staged = stage_package(bytes, tool, candidates);
    if (!staged) return make_error(std::string(kNoTemporaryDirectory));
    const std::string program(tool.program);
    const std::string flag(tool.flag);
    const std::string package = staged->file().string();

    // pkexec failing to start or exiting non-zero falls through to the sudo attempts.
    auto elevated = run_inherited({"pkexec", program, flag, package});
    if (elevated.ok() && elevated.value()) return success();

    if (auto password = ask_password()) {
        auto with_password = run_with_input({"sudo", "-S", program, flag, package}, password->view());
        // The password is wiped right after sudo has run, whatever the result.
        password->clear();
        if (!with_password.ok()) return std::move(with_password).take_error();
        if (with_password.value()) return success();
    }

    auto plain = run_inherited({"sudo", program, flag, package});
    if (!plain.ok()) return std::move(plain).take_error();
    // Only this last attempt's failure is reported as kInstallFailed; earlier non-zero exits leave
    // no trace in the result.
    if (!plain.value()) return make_error(std::string(kInstallFailed));
    return success();
}

}  // namespace brindal::updater
