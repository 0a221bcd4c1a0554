/*
 * Tests app_config_dir, which joins the identifier to a config root, under controlled
 * environments. An absolute XDG_CONFIG_HOME is used as the root; otherwise HOME's .config is used,
 * and without HOME the password database's home. A forked child under an unlisted user id covers
 * the case where no home exists at all.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/dirs.h"
#include "updates/preference_file.h"

namespace brindal::platform {
namespace {

// Sets or unsets variables for one test and puts the old values back.
class Environment {
public:
    // Saves the current value, or its absence, before changing it; a null value unsets the
    // variable.
    void set(const char* name, const char* value) {
        if (const char* old = std::getenv(name)) {
            m_saved.emplace_back(name, std::string(old));
        } else {
            m_saved.emplace_back(name, std::nullopt);
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores in reverse order, so a variable set twice ends with the value it had before the
    // test.
    ~Environment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

constexpr const char* kId = "com.pellatov.brindal";

TEST(ConfigDir, OnlyAnAbsoluteXdgConfigHomeCounts) {
    struct Case {
        const char* xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/xdg/config", "/xdg/config/com.pellatov.brindal"},
        {"relative/config", "/home/someone/.config/com.pellatov.brindal"},
        {"./config", "/home/someone/.config/com.pellatov.brindal"},
        {"~/config", "/home/someone/.config/com.pellatov.brindal"},
        {"", "/home/someone/.config/com.pellatov.brindal"},
        {nullptr, "/home/someone/.config/com.pellatov.brindal"},
    };
    // A fresh Environment for each case puts both variables back before the next case sets them.
    for (const auto& [xdg, expected] : cases) {
        Environment env;
        env.set("HOME", "/home/someone");
        env.set("XDG_CONFIG_HOME", xdg);
        auto dir = app_config_dir(kId);
        ASSERT_TRUE(dir.has_value()) << (xdg ? xdg : "(unset)");
        EXPECT_EQ(expected, dir->string()) << (xdg ? xdg : "(unset)");
    }
}

TEST(ConfigDir, WithoutHomeThePasswordDatabaseGivesTheHomeDirectory) {
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        Environment env;
        env.set("HOME", home);
        env.set("XDG_CONFIG_HOME", "relative");
        auto dir = app_config_dir(kId);
        ASSERT_TRUE(dir.has_value());
        // The home comes from the system here, so only absoluteness and the last two parts are
        // checked.
        EXPECT_TRUE(dir->is_absolute()) << dir->string();
        EXPECT_EQ(".config/com.pellatov.brindal",
                  dir->lexically_relative(dir->parent_path().parent_path()).string());
    }
}

// Runs `check` in a child under a user id that has no password-database
// entry; its exit status is the test's answer.
int in_child_without_passwd_entry(int (*check)()) {
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first because a process that has given up root can no longer change
        // it; exit code 100 marks a failed switch.
        if (setgid(54321) != 0 || setuid(54321) != 0) _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 101 stands for a child that did not exit normally, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ConfigDir, NoHomeAndNoPasswordEntryMeanNoDirectoryAndTheDefaultPreference) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to change its user id";
    Environment env;
    env.set("HOME", nullptr);
    env.set("XDG_CONFIG_HOME", nullptr);
    // The lambda captures nothing, so it converts to the plain function pointer the helper takes.
    // Exit code 1 means a directory was found, and 2 means reading with no path gave false.
    int status = in_child_without_passwd_entry([] {
        auto dir = app_config_dir(kId);
        if (dir) return 1;
        std::optional<std::filesystem::path> path;  // what update_preference_path gives then
        if (!updates::read_update_preference(path)) return 2;
        return 0;
    });
    EXPECT_EQ(0, status);
}

}  // namespace
}  // namespace brindal::platform
