// The deb and rpm roads against stub pkexec, zenity, kdialog and sudo
// programs that record what they were given.
#include "install_test_support.h"
#include "updater/install/install.h"

#include <gtest/gtest.h>

#include <regex>

using namespace install_test;
using brindal::BundleType;
using brindal::updater::install_update;

namespace {

using Call = std::vector<std::string>;
constexpr const char* kPackage = "<package>";
// Staged and handed to the stubs byte for byte; the tests compare the stub's copy of the package
// with it.
const std::string kDeb = std::string("!<arch>\ndebian-binary") + "   2.0\n<rest of the package>";

// Four fixed leading bytes, then 'r' up to 200 bytes in all.
std::string rpm_bytes() {
    std::string bytes = "\xED\xAB\xEE\xDB";
    bytes.resize(200, 'r');
    return bytes;
}

// Exit codes of the stubs; nullopt leaves the program off PATH.
struct Stubs {
    std::optional<int> pkexec = std::nullopt;
    std::optional<int> zenity = std::nullopt;
    std::optional<int> kdialog = std::nullopt;
    std::optional<int> sudo_with_password = std::nullopt;
    std::optional<int> sudo_plain = std::nullopt;
};

class PackageInstall : public testing::Test {
protected:
    // PATH holds only the stub directory, so only stubs can be found; XDG_CACHE_HOME and the
    // executable's directory point to paths that are never created.
    PackageInstall()
        : m_bin(m_scratch.path / "bin"),
          m_tmp(m_scratch.path / "tmp"),
          m_path("PATH", m_bin.string()),
          m_tmpdir("TMPDIR", m_tmp.string()),
          m_cache("XDG_CACHE_HOME", (m_scratch.path / "no-cache").string()) {
        fs::create_directory(m_bin);
        fs::create_directory(m_tmp);
    }

    fs::path scratch() const { return m_scratch.path; }
    fs::path executable() const { return m_scratch.path / "no-app" / "brindal-desktop"; }

    // Every stub logs its name and arguments, and keeps a copy of a package
    // file it is given together with its directory's mode.
    void add_stub(const std::string& name, const std::string& body) {
        const std::string dir = m_scratch.path.string();
        // After logging, `for last` leaves the final argument in $last; when it names a file, the
        // file is copied to seen.package and its directory's octal mode saved, with absolute paths
        // because PATH holds only stubs.
        std::string script = "#!/bin/sh\n{ printf '== %s\\n' " + name +
                             "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " + dir +
                             "/calls.log\n"
                             "for last; do :; done\n"
                             "if [ -f \"$last\" ]; then /bin/cp \"$last\" " +
                             dir + "/seen.package; /usr/bin/stat -c %a \"${last%/*}\" > " + dir +
                             "/seen.dirmode; fi\n" + body + "\n";
        write_file(m_bin / name, script, 0755);
    }

    void add_stubs(const Stubs& stubs) {
        const std::string dir = m_scratch.path.string();
        if (stubs.pkexec) add_stub("pkexec", "exit " + std::to_string(*stubs.pkexec));
        // zenity prints its password with a leading and a trailing space; the expected sudo input
        // "correct horse\n" shows they are trimmed before sudo reads it.
        if (stubs.zenity)
            add_stub("zenity", "printf '  correct horse \\n'; exit " + std::to_string(*stubs.zenity));
        if (stubs.kdialog)
            add_stub("kdialog", "printf 'kde secret\\n'; exit " + std::to_string(*stubs.kdialog));
        // One script serves both ways of calling sudo: with -S it saves its standard input, writes
        // a prompt to standard error and exits with the password code, otherwise with the plain
        // code; a code not given becomes 127.
        if (stubs.sudo_with_password || stubs.sudo_plain) {
            add_stub("sudo", "if [ \"$1\" = -S ]; then /bin/cat > " + dir +
                                 "/sudo.stdin; echo '[sudo] password for root:' >&2; exit " +
                                 std::to_string(stubs.sudo_with_password.value_or(127)) + "; fi\nexit " +
                                 std::to_string(stubs.sudo_plain.value_or(127)));
        }
    }

    // The logged calls, with the staged package's path replaced by kPackage.
    std::vector<Call> calls(std::string* package_path) const {
        std::vector<Call> calls;
        std::istringstream log(read_file(m_scratch.path / "calls.log"));
        // Lines starting with == open a call and the lines after it are its arguments; lines
        // before the first header are dropped, and a staged package path is replaced by kPackage
        // so calls compare equal whatever the staging name.
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with("== ")) {
                calls.push_back({line.substr(3)});
            } else if (!calls.empty()) {
                if (line.ends_with("/package.deb") || line.ends_with("/package.rpm")) {
                    if (package_path) *package_path = line;
                    line = kPackage;
                }
                calls.back().push_back(line);
            }
        }
        return calls;
    }

    bool tmp_is_empty() const { return fs::is_empty(m_tmp); }

private:
    ScratchDir m_scratch;
    fs::path m_bin;
    fs::path m_tmp;
    ScopedEnv m_path;
    ScopedEnv m_tmpdir;
    ScopedEnv m_cache;
};

const Call kPkexec = {"pkexec", "dpkg", "-i", kPackage};
const Call kZenity = {"zenity", "--password", "--title=Authentication Required",
                      "--text=Enter your password to install the update:"};
const Call kKdialog = {"kdialog", "--password", "Enter your password to install the update:"};
const Call kSudoWithPassword = {"sudo", "-S", "dpkg", "-i", kPackage};
const Call kSudo = {"sudo", "dpkg", "-i", kPackage};

}  // namespace

TEST_F(PackageInstall, TriesPkexecThenAPasswordThenPlainSudo) {
    struct Case {
        const char* name;
        Stubs stubs;
        std::vector<Call> expected_calls;
        std::optional<std::string> password_line;  // what sudo -S read
        std::optional<std::string> error;
    };
    // Cases follow the fallback order: pkexec, then a password from zenity or kdialog fed to sudo
    // -S, then plain sudo; a missing program is skipped, and with no program at all the error of
    // starting one is returned.
    const Case cases[] = {
        {"pkexec succeeds", {.pkexec = 0}, {kPkexec}, std::nullopt, std::nullopt},
        {"pkexec cancelled, zenity asks",
         {.pkexec = 126, .zenity = 0, .sudo_with_password = 0},
         {kPkexec, kZenity, kSudoWithPassword},
         "correct horse\n",
         std::nullopt},
        {"a wrong password, then plain sudo once",
         {.pkexec = 126, .zenity = 0, .sudo_with_password = 1, .sudo_plain = 0},
         {kPkexec, kZenity, kSudoWithPassword, kSudo},
         "correct horse\n",
         std::nullopt},
        {"kdialog when zenity is absent",
         {.kdialog = 0, .sudo_with_password = 0},
         {kKdialog, kSudoWithPassword},
         "kde secret\n",
         std::nullopt},
        {"zenity cancelled, kdialog absent",
         {.pkexec = 1, .zenity = 1, .sudo_plain = 0},
         {kPkexec, kZenity, kSudo},
         std::nullopt,
         std::nullopt},
        {"only sudo, failing", {.sudo_plain = 1}, {kSudo}, std::nullopt, "Failed to install package"},
        {"a wrong password and plain sudo failing",
         {.zenity = 0, .sudo_with_password = 1, .sudo_plain = 1},
         {kZenity, kSudoWithPassword, kSudo},
         "correct horse\n",
         "Failed to install package"},
        {"no program at all", {}, {}, std::nullopt, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no stubs and no logs left from the case before.
        for (const auto& stub : fs::directory_iterator(scratch() / "bin")) fs::remove(stub.path());
        fs::remove(scratch() / "calls.log");
        fs::remove(scratch() / "sudo.stdin");
        fs::remove(scratch() / "seen.package");
        add_stubs(c.stubs);

        testing::internal::CaptureStderr();
        auto result = install_update(kDeb, BundleType::Deb, executable());
        std::string standard_error = testing::internal::GetCapturedStderr();

        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.ok()) << result.error();
        }
        std::string package_path;
        EXPECT_EQ(calls(&package_path), c.expected_calls);
        if (c.password_line) {
            EXPECT_EQ(read_file(scratch() / "sudo.stdin"), *c.password_line);
        }
        // The staged copy is checked only when some stub got the package path.
        if (!c.expected_calls.empty() && !package_path.empty()) {
            EXPECT_EQ(read_file(scratch() / "seen.package"), kDeb);
            // The stub saw the exact bytes in a directory of mode 700 named brindal_deb_update
            // plus six random characters, and that directory is gone once install_update returns.
            EXPECT_EQ(read_file(scratch() / "seen.dirmode"), "700\n");
            EXPECT_TRUE(std::regex_match(package_path,
                                         std::regex(".*/tmp/brindal_deb_update[A-Za-z0-9]{6}/package\\.deb")))
                << package_path;
            EXPECT_FALSE(fs::exists(fs::path(package_path).parent_path()));
        }
        // The password reaches sudo -S on its standard input and nowhere
        // else: not in an argument, not on standard error.
        for (const auto& call : calls(nullptr)) {
            for (const auto& argument : call) {
                EXPECT_EQ(argument.find("correct horse"), std::string::npos);
                EXPECT_EQ(argument.find("kde secret"), std::string::npos);
            }
        }
        EXPECT_EQ(standard_error.find("correct horse"), std::string::npos);
        // The stub's prompt must not appear either, so the standard error of sudo -S is not passed
        // on to the caller's.
        EXPECT_EQ(standard_error.find("[sudo] password for"), std::string::npos)
            << "sudo -S output is discarded";
        EXPECT_TRUE(tmp_is_empty());
    }
}

TEST_F(PackageInstall, RpmUsesRpmUpgrade) {
    add_stubs({.pkexec = 0});
    auto result = install_update(rpm_bytes(), BundleType::Rpm, executable());
    ASSERT_TRUE(result.ok()) << result.error();
    std::string package_path;
    // rpm packages go through rpm -U, and the staging directory takes the rpm name.
    EXPECT_EQ(calls(&package_path), (std::vector<Call>{{"pkexec", "rpm", "-U", kPackage}}));
    EXPECT_TRUE(
        std::regex_match(package_path, std::regex(".*/brindal_rpm_update[A-Za-z0-9]{6}/package\\.rpm")));
    EXPECT_EQ(read_file(scratch() / "seen.package"), rpm_bytes());
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(PackageInstall, StagesInTheNextCandidateWhenOneFails) {
    add_stubs({.pkexec = 0});
    fs::create_directory(scratch() / "cache");
    // Unlike the AppImage road, where a missing TMPDIR ends the install, staging here moves on to
    // XDG_CACHE_HOME; the package sits one directory below it and the cache is left empty.
    ScopedEnv tmpdir("TMPDIR", (scratch() / "missing").string());
    ScopedEnv cache("XDG_CACHE_HOME", (scratch() / "cache").string());
    auto result = install_update(kDeb, BundleType::Deb, executable());
    ASSERT_TRUE(result.ok()) << result.error();
    std::string package_path;
    (void)calls(&package_path);
    EXPECT_EQ(fs::path(package_path).parent_path().parent_path(), scratch() / "cache");
    EXPECT_TRUE(fs::is_empty(scratch() / "cache"));
}

TEST_F(PackageInstall, FailsWhenNoCandidateTakesThePackage) {
    add_stubs({.pkexec = 0});
    // With TMPDIR missing and the fixture's XDG_CACHE_HOME never created, staging fails before any
    // program runs, so no call is logged.
    ScopedEnv tmpdir("TMPDIR", (scratch() / "missing").string());
    auto result = install_update(kDeb, BundleType::Deb, executable());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "failed to create temporary directory");
    EXPECT_FALSE(fs::exists(scratch() / "calls.log"));
}
