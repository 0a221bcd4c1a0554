/*
 * Checks the checks that run before an update is installed: they recognise .deb and .rpm packages
 * by their leading bytes, and they refuse bad packages before anything is written. They also check
 * the directories considered for staging, the private staging directory, random name text,
 * AppImage entry names, and SecretBytes storage. Staging candidates are computed from a
 * StagingEnvironment value with a callable home lookup, so the tests need no real environment.
 * Tests that touch the file system work inside a ScratchDir.
 */
#include "updater/install/install.h"
#include "updater/install/install_appimage.h"
#include "updater/install/install_staging.h"
#include "updater/install/secret_bytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace brindal;
using namespace brindal::updater;

namespace {

// Builds a string of the given size that starts with the four magic bytes the rpm check looks for,
// padded with zero bytes.
std::string rpm_of_size(size_t size) {
    std::string bytes = "\xED\xAB\xEE\xDB";
    bytes.resize(size, '\0');
    return bytes;
}

// mkdtemp replaces the XXXXXX with a unique suffix and creates the directory. The destructor
// removes it with everything inside.
struct ScratchDir {
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "install-unit-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
    fs::path path;
};

// Accepts only ASCII letters and digits; an empty string passes.
bool is_alphanumeric(const std::string& s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

TEST(PackageFormat, DebNeedsTheArSignatureFollowedByDebianBinary) {
    const std::string deb_start = std::string("!<arch>\n") + "debian-binary";
    struct Case {
        std::string bytes;
        bool accepted;
    };
    // The ar signature must be followed at once by "debian-binary", and anything may come after
    // it. The 20-byte prefix cuts one character off the 21-byte start. A CRLF signature or a
    // different first member is refused.
    const Case cases[] = {
        {deb_start, true},
        {deb_start + "   1.0\n2.0\n", true},
        {deb_start.substr(0, 20), false},
        {"!<arch>\ncontrol.tar.gz", false},
        {"!<arch>\r\ndebian-binary", false},
        {"", false},
        {rpm_of_size(97), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_deb_package(c.bytes), c.accepted) << c.bytes;
}

TEST(PackageFormat, RpmNeedsItsMagicAndAtLeast97Bytes) {
    EXPECT_FALSE(is_rpm_package(rpm_of_size(96)));
    EXPECT_TRUE(is_rpm_package(rpm_of_size(97)));
    EXPECT_TRUE(is_rpm_package(rpm_of_size(4096)));
    std::string wrong_magic = rpm_of_size(97);
    wrong_magic[3] = '\xDC';
    EXPECT_FALSE(is_rpm_package(wrong_magic));
    EXPECT_FALSE(is_rpm_package(std::string(200, 'x')));
}

// TMPDIR and XDG_CACHE_HOME point into the scratch directory, so any staging directory would
// appear there. The scratch directory staying empty shows the format check runs before staging. A
// 96-byte rpm-looking string fails both checks.
TEST(PackageFormat, RefusedPackagesAreNeverStaged) {
    ScratchDir scratch;
    setenv("TMPDIR", scratch.path.c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch.path.c_str(), 1);
    const auto executable = scratch.path / "brindal-desktop";
    for (auto kind : {BundleType::Deb, BundleType::Rpm}) {
        auto result = install_update(rpm_of_size(96), kind, executable);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "invalid updater binary format");
    }
    EXPECT_TRUE(fs::is_empty(scratch.path));
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
}

TEST(StagingCandidates, FollowTheTemporaryCacheAndExecutableDirectories) {
    using Paths = std::vector<fs::path>;
    const std::optional<std::string> unset;
    // Each case gets a lookup that returns the given home from the password database.
    auto password = [](const std::optional<std::string>& home) { return [home] { return home; }; };
    struct Case {
        const char* name;
        StagingEnvironment environment;
        fs::path executable;
        Paths expected;
    };
    // The order is temporary, cache, then executable directory. TMPDIR falls back to /tmp only
    // when unset; an empty TMPDIR drops the entry. XDG_CACHE_HOME is used only when absolute,
    // otherwise HOME/.cache, then the password home's .cache. The cache entry is omitted when
    // every source is missing or empty. An executable with no directory adds nothing.
    const Case cases[] = {
        {"nothing set",
         {unset, unset, unset, password("/home/pw")},
         "/opt/brindal/brindal-desktop",
         {"/tmp", "/home/pw/.cache", "/opt/brindal"}},
        {"everything set",
         {"/var/tmp", "/x/cache", "/home/h", password("/home/pw")},
         "/opt/b/app",
         {"/var/tmp", "/x/cache", "/opt/b"}},
        {"relative cache home",
         {unset, "cache", "/home/h", password("/home/pw")},
         "/opt/b/app",
         {"/tmp", "/home/h/.cache", "/opt/b"}},
        {"empty cache home",
         {unset, "", "/home/h", password("/home/pw")},
         "/opt/b/app",
         {"/tmp", "/home/h/.cache", "/opt/b"}},
        {"empty HOME",
         {unset, unset, "", password("/home/pw")},
         "/opt/b/app",
         {"/tmp", "/home/pw/.cache", "/opt/b"}},
        {"no home anywhere", {unset, unset, unset, password(unset)}, "/opt/b/app", {"/tmp", "/opt/b"}},
        {"empty home in the password database",
         {unset, unset, unset, password("")},
         "/opt/b/app",
         {"/tmp", "/opt/b"}},
        {"no home but an absolute cache home",
         {unset, "/x/cache", unset, password(unset)},
         "/opt/b/app",
         {"/tmp", "/x/cache", "/opt/b"}},
        {"empty TMPDIR", {"", unset, "/home/h", password(unset)}, "/opt/b/app", {"/home/h/.cache", "/opt/b"}},
        {"executable without a directory",
         {unset, unset, "/home/h", password(unset)},
         "brindal-desktop",
         {"/tmp", "/home/h/.cache"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staging_candidates(c.environment, c.executable), c.expected) << c.name;
}

TEST(StagingCandidates, ThePasswordDatabaseIsAskedOnlyWithoutHome) {
    int asked = 0;
    // HOME is set here, so the counting lookup must not run.
    StagingEnvironment environment{std::nullopt, std::nullopt, "/home/h", [&asked] {
                                       ++asked;
                                       return std::optional<std::string>("/home/pw");
                                   }};
    (void)staging_candidates(environment, "/opt/b/app");
    EXPECT_EQ(asked, 0);
    environment.home.reset();
    (void)staging_candidates(environment, "/opt/b/app");
    EXPECT_EQ(asked, 1);
}

TEST(StagingDir, IsAPrivateDirectoryWithSixRandomCharacters) {
    ScratchDir scratch;
    // umask(0) keeps the process umask from masking bits, so the 0700 mode observed comes from
    // create_staging_dir itself.
    mode_t previous_umask = umask(0);
    auto first = create_staging_dir(scratch.path, "brindal_deb_update");
    auto second = create_staging_dir(scratch.path, "brindal_deb_update");
    umask(previous_umask);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_NE(first.value(), second.value());
    for (const auto& dir : {first.value(), second.value()}) {
        EXPECT_EQ(dir.parent_path(), scratch.path);
        std::string name = dir.filename().string();
        // Each name is the prefix followed by exactly six letters or digits. The two calls must
        // produce different directories.
        ASSERT_EQ(name.size(), std::string("brindal_deb_update").size() + 6);
        EXPECT_TRUE(name.starts_with("brindal_deb_update"));
        EXPECT_TRUE(is_alphanumeric(name.substr(name.size() - 6))) << name;
        struct stat status {};
        ASSERT_EQ(stat(dir.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
}

TEST(StagingDir, AMissingParentGivesTheSystemError) {
    auto dir = create_staging_dir("/nonexistent-brindal-parent", "brindal_current_app");
    ASSERT_FALSE(dir.ok());
    // The error text is the system message for errno followed by "(os error N)".
    EXPECT_EQ(dir.error(), "No such file or directory (os error 2)");
}

TEST(RandomText, IsLettersAndDigitsOfTheAskedLength) {
    auto text = random_alphanumeric(4000);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().size(), 4000u);
    EXPECT_TRUE(is_alphanumeric(text.value()));
    // Every one of the 62 characters turns up in a draw this long.
    EXPECT_EQ(std::set<char>(text.value().begin(), text.value().end()).size(), 62u);
}

TEST(AppImageEntryName, TakesTheExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        bool matches;
    };
    // Only the last component counts, and a trailing slash is ignored. It must end in ".AppImage"
    // (case-sensitive) with a non-empty stem. ".AppImage" alone is a hidden name with no
    // extension, while "x..AppImage" has the stem "x.".
    const Case cases[] = {
        {"Brindal.AppImage", true},
        {"usr/bin/Brindal-0.3.0-x86_64.AppImage", true},
        {"./Brindal.AppImage", true},
        {"../../Brindal.AppImage", true},
        {"dir/Brindal.AppImage/", true},
        {"x..AppImage", true},
        {".AppImage", false},
        {"dir/.AppImage", false},
        {"Brindal.appimage", false},
        {"Brindal.AppImage.gz", false},
        {"Brindal.AppImage.d/run", false},
        {"AppImage", false},
        {"..", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_appimage_extension(c.path), c.matches) << c.path;
}

TEST(SecretBytes, KeepsItsBytesAcrossGrowthAndMoves) {
    SecretBytes secret;
    std::string expected;
    // Three hundred appends, about 1100 bytes in all, take the storage through several growths,
    // and the contents must survive each one.
    for (int i = 0; i < 300; ++i) {
        std::string piece = std::to_string(i) + ",";
        secret.append(piece);
        expected += piece;
    }
    secret.push_back('\n');
    expected += '\n';
    EXPECT_EQ(secret.view(), expected);
    SecretBytes moved(std::move(secret));
    EXPECT_EQ(moved.view(), expected);
    // Moving leaves the source empty, and clear empties the destination.
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move)
    moved.clear();
    EXPECT_TRUE(moved.empty());
}
