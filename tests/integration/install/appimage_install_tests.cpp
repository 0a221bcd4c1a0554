// The AppImage road on real files: plain and archived updates, hostile
// archives, failed writes and candidates on other file systems.
#include "install_test_support.h"
#include "updater/install/install.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

// While set, moving a parked program back fails as on a file system that
// turned read-only. This rename() takes the place of the C library's in the
// whole test program; every other call goes to the system.
static std::atomic<bool> g_refuse_put_back{false};
// Replaces rename() for the whole test binary: while the flag is set, a move whose source ends in
// /current_app.AppImage fails with EROFS, and every other call goes straight to the rename system
// call, so the install code's other renames still work.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_refuse_put_back.load() && std::string_view(from).ends_with("/current_app.AppImage")) {
        errno = EROFS;
        return -1;
    }
    return static_cast<int>(syscall(SYS_rename, from, to));
}

using namespace install_test;
using Kind = TarEntry::Kind;
using brindal::BundleType;
using brindal::updater::install_update;

namespace {

constexpr const char* kNotFound = "binary for the current target not found in the archive";
// Contents and mode 0751 of the program each fixture starts with; the unusual mode shows whether a
// replacement keeps the old mode.
constexpr const char* kOldProgram = "#!old program\n";

// The fixed seed 7 gives the same bytes on every run, and random bytes barely compress, so a
// tar.gz holding them is about as large as its contents.
std::string random_bytes(size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

class AppImageInstall : public testing::Test {
protected:
    // Runs after every member is built, so TMPDIR and XDG_CACHE_HOME already point into the
    // scratch directory; the app directory then holds only the old program.
    AppImageInstall()
        : m_app_dir(m_scratch.path / "app"),
          m_tmp(m_scratch.path / "tmp"),
          m_tmpdir("TMPDIR", m_tmp.string()),
          m_cache("XDG_CACHE_HOME", (m_scratch.path / "cache").string()) {
        fs::create_directory(m_app_dir);
        fs::create_directory(m_tmp);
        write_file(appimage(), kOldProgram, 0751);
    }

    fs::path scratch() const { return m_scratch.path; }
    fs::path appimage() const { return m_app_dir / "Brindal.AppImage"; }

    void expect_old_program_in_place() const {
        EXPECT_EQ(read_file(appimage()), kOldProgram);
        EXPECT_EQ(mode_of(appimage()), 0751u);
    }
    // Nothing staged may remain: the TMPDIR directory must be empty and the app directory must
    // hold exactly one entry, the AppImage itself.
    void expect_nothing_left_behind() const {
        EXPECT_TRUE(fs::is_empty(m_tmp));
        EXPECT_EQ(std::distance(fs::directory_iterator(m_app_dir), fs::directory_iterator()), 1);
    }

private:
    // Declared first so it is built first: the paths below derive from it, and it reads the temp
    // directory before m_tmpdir changes TMPDIR, so the scratch tree lies in the outer temp
    // directory.
    ScratchDir m_scratch;
    fs::path m_app_dir;
    fs::path m_tmp;
    // Destroyed before m_scratch, so both variables are restored before the scratch tree is
    // removed.
    ScopedEnv m_tmpdir;
    ScopedEnv m_cache;
};

}  // namespace

TEST_F(AppImageInstall, PlainBytesReplaceTheFileWithItsOldMode) {
    // For plain bytes the bundle type makes no difference here: AppImage, Msi, Nsis and Unknown
    // each overwrite the file and keep its 0751 mode.
    for (auto kind : {BundleType::AppImage, BundleType::Msi, BundleType::Nsis, BundleType::Unknown}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::string update = "#!new program " + std::to_string(static_cast<int>(kind)) + "\n";
        auto result = install_update(update, kind, appimage());
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(read_file(appimage()), update);
        EXPECT_EQ(mode_of(appimage()), 0751u);
        expect_nothing_left_behind();
    }
}

TEST_F(AppImageInstall, AGzipTarGivesItsFirstAppImageFile) {
    // The first regular file named *.AppImage wins, bin/Brindal-0.3.0.AppImage; README and the
    // directory are skipped, the later other/Second.AppImage is ignored, and the entry's mode 0755
    // replaces 0751.
    auto archive = make_tar_gz({
        {"README", Kind::File, "read me"},
        {"bin/", Kind::Directory, "", 0755},
        {"bin/Brindal-0.3.0.AppImage", Kind::File, "new program from the archive", 0755},
        {"other/Second.AppImage", Kind::File, "second", 0755},
    });
    auto result = install_update(archive, BundleType::AppImage, appimage());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(appimage()), "new program from the archive");
    EXPECT_EQ(mode_of(appimage()), 0755u);
    expect_nothing_left_behind();
}

TEST_F(AppImageInstall, AnArchiveWithoutAnAppImageFileRestoresTheOldOne) {
    const std::string victim = (scratch() / "victim").string();
    write_file(victim, "keep me");
    // Three archives with no usable entry: wrong case, no stem or a directory; a symlink and a
    // hard link aimed at the victim; and no entries at all.
    const std::vector<std::vector<TarEntry>> archives = {
        {{"README", Kind::File, "read me"},
         {"Brindal.appimage", Kind::File, "lower case"},
         {".AppImage", Kind::File, "no extension"},
         {"dir.AppImage/", Kind::Directory, "", 0755}},
        {{"evil.AppImage", Kind::Symlink, victim}, {"hard.AppImage", Kind::Hardlink, victim}},
        {},
    };
    for (const auto& entries : archives) {
        auto result = install_update(make_tar_gz(entries), BundleType::AppImage, appimage());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), kNotFound);
        expect_old_program_in_place();
        EXPECT_FALSE(fs::is_symlink(appimage()));
        expect_nothing_left_behind();
    }
    EXPECT_EQ(read_file(victim), "keep me");
}

TEST_F(AppImageInstall, AHostileArchiveWritesOnlyTheTargetFile) {
    const std::string victim = (scratch() / "victim").string();
    write_file(victim, "keep me");
    // The links come before the regular file, so name order alone does not pick the entry; the
    // regular file is taken despite its ../../ prefix, and only its contents reach the target.
    auto archive = make_tar_gz({
        {"evil.AppImage", Kind::Symlink, victim},
        {"hard.AppImage", Kind::Hardlink, victim},
        {"../../escape.AppImage", Kind::File, "the real update", 04755},
    });
    auto result = install_update(archive, BundleType::AppImage, appimage());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_FALSE(fs::is_symlink(appimage()));
    EXPECT_EQ(read_file(appimage()), "the real update");
    // 04755 comes back as 0755: the set-user-id bit of the archive entry is dropped.
    EXPECT_EQ(mode_of(appimage()), 0755u) << "no set-user-id bit from an archive";
    EXPECT_EQ(read_file(victim), "keep me");
    // Where the entry's own name would have led from the AppImage's
    // directory or from the working directory.
    for (const auto& entry : fs::recursive_directory_iterator(scratch())) {
        EXPECT_NE(entry.path().filename(), "escape.AppImage") << entry.path();
    }
    EXPECT_FALSE(fs::exists(scratch().parent_path() / "escape.AppImage"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "../../escape.AppImage"));
    expect_nothing_left_behind();
}

// A failed write must put the old program back: the write is made to fail
// with a file-size limit, and a broken archive fails while unpacking.
TEST_F(AppImageInstall, AFailedWriteRestoresTheOldFile) {
    // 64 KiB plus two bytes against a 16 KiB limit, so the write crosses the limit whether the
    // bytes arrive plain or inside the archive.
    const std::string large = "#!" + random_bytes(size_t{64} * 1024);
    const std::string archive = make_tar_gz({{"Brindal.AppImage", Kind::File, large, 0755}});
    struct Case {
        const char* name;
        std::string bytes;
        bool limit_file_size;
        std::optional<std::string> error;
    };
    // The archive is mostly incompressible data, so cutting it at 60 percent lands inside the
    // AppImage's contents and unpacking fails partway; that is why its error must differ from
    // kNotFound.
    const Case cases[] = {
        {"plain bytes over the size limit", large, true, "File too large (os error 27)"},
        {"an archived AppImage over the size limit", archive, true, "File too large (os error 27)"},
        {"an archive cut off inside its AppImage", archive.substr(0, archive.size() * 6 / 10), false,
         std::nullopt},
    };
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with EFBIG, error 27, instead of
    // killing the test process.
    auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        if (c.limit_file_size) {
            rlimit limited = previous;
            limited.rlim_cur = rlim_t{16} * 1024;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        auto result = install_update(c.bytes, BundleType::AppImage, appimage());
        // Restored before any assertion, since a failed ASSERT leaves the test at once and would
        // otherwise keep the limit on for the tests after it.
        setrlimit(RLIMIT_FSIZE, &previous);
        ASSERT_FALSE(result.ok());
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_NE(result.error(), kNotFound);
            EXPECT_FALSE(result.error().empty());
        }
        expect_old_program_in_place();
        expect_nothing_left_behind();
    }
    signal(SIGXFSZ, previous_handler);
}

// The size limit makes the new write fail and the refused rename makes putting the parked program
// back fail; the error must then name the file holding the only copy.
TEST_F(AppImageInstall, AFailedPutBackKeepsTheOnlyCopyAndSaysWhere) {
    const std::string large = "#!" + random_bytes(size_t{64} * 1024);
    auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t{16} * 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    g_refuse_put_back = true;
    testing::internal::CaptureStderr();
    auto result = install_update(large, BundleType::AppImage, appimage());
    std::string stderr_text = testing::internal::GetCapturedStderr();
    // Flag, limit and handler are undone before the assertions, for the same reason as in the test
    // above.
    g_refuse_put_back = false;
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(result.ok());
    // The location is reported in the error alone; nothing goes to standard error.
    EXPECT_EQ("", stderr_text);
    const std::string prefix =
        "Read-only file system (os error 30); the previous program could not be put back, it is kept at ";
    ASSERT_TRUE(result.error().starts_with(prefix)) << result.error();
    const fs::path kept = result.error().substr(prefix.size());
    EXPECT_EQ(kept.filename(), "current_app.AppImage");
    // Parked one directory below the TMPDIR candidate, as tmp/<dir>/current_app.AppImage, with the
    // old contents and mode 0751 intact.
    EXPECT_EQ(kept.parent_path().parent_path(), scratch() / "tmp");
    EXPECT_EQ(read_file(kept), kOldProgram);
    EXPECT_EQ(mode_of(kept), 0751u);
}

TEST_F(AppImageInstall, FileSystemErrorsEndTheInstallUntouched) {
    auto missing = install_update("new", BundleType::AppImage, scratch() / "app" / "Missing.AppImage");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // The first candidate that cannot take a directory ends the install,
    // even though a later one could.
    ScopedEnv tmpdir("TMPDIR", (scratch() / "missing").string());
    // This ScopedEnv is destroyed before the fixture's, so TMPDIR goes back to the fixture's value
    // and then to the outer one.
    auto unstaged = install_update("new", BundleType::AppImage, appimage());
    ASSERT_FALSE(unstaged.ok());
    EXPECT_EQ(unstaged.error(), "No such file or directory (os error 2)");
    expect_old_program_in_place();
}

// Candidates on other file systems need mounts, so these run in a mount
// namespace of their own: the outer test starts this binary again under
// `unshare --mount` with BRINDAL_INSTALL_MOUNT_DIR set.
namespace {

constexpr const char* kMountDirVariable = "BRINDAL_INSTALL_MOUNT_DIR";

// Set only in the run started under unshare; its absence marks the outer run.
std::optional<fs::path> mount_namespace_dir() {
    const char* dir = std::getenv(kMountDirVariable);
    if (!dir) return std::nullopt;
    return fs::path(dir);
}

// Each tmpfs is capped at 4 MiB; a failed ASSERT here returns from this helper only, so the
// calling test carries on.
void mount_tmpfs(const fs::path& dir) {
    fs::create_directories(dir);
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
}

}  // namespace

TEST(InMountNamespace, NoCandidateOnTheAppImagesFileSystem) {
    auto dir = mount_namespace_dir();
    if (!dir) GTEST_SKIP() << "runs inside the mount namespace only";
    const fs::path real = *dir / "disk" / "Brindal.AppImage";
    fs::create_directories(real.parent_path());
    write_file(real, kOldProgram, 0751);
    // The AppImage is bind-mounted into a directory on a tmpfs, so even its
    // own directory lies on another file system.
    mount_tmpfs(*dir / "tmp");
    mount_tmpfs(*dir / "cache");
    mount_tmpfs(*dir / "app");
    const fs::path appimage = *dir / "app" / "Brindal.AppImage";
    // The empty file gives the bind mount a mount point; after the mount this path shows the real
    // AppImage.
    write_file(appimage, "");
    ASSERT_EQ(mount(real.c_str(), appimage.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);

    ScopedEnv tmpdir("TMPDIR", (*dir / "tmp").string());
    ScopedEnv cache("XDG_CACHE_HOME", (*dir / "cache").string());
    // TMPDIR, XDG_CACHE_HOME and the AppImage's own directory are all tmpfs mounts, none on the
    // device of the real file, so no candidate remains and nothing is written.
    auto result = install_update("#!new program\n", BundleType::AppImage, appimage);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "temp directory is not on the same mount point as the AppImage");
    EXPECT_EQ(read_file(real), kOldProgram);
    EXPECT_EQ(mode_of(real), 0751u);
    for (const char* candidate : {"tmp", "cache"}) EXPECT_TRUE(fs::is_empty(*dir / candidate)) << candidate;
    // The app directory still holds only the mounted AppImage.
    EXPECT_EQ(std::distance(fs::directory_iterator(*dir / "app"), fs::directory_iterator()), 1);
}

TEST(InMountNamespace, ACandidateOnAnotherFileSystemIsPassedOver) {
    auto dir = mount_namespace_dir();
    if (!dir) GTEST_SKIP() << "runs inside the mount namespace only";
    const fs::path appimage = *dir / "disk" / "Brindal.AppImage";
    fs::create_directories(appimage.parent_path());
    fs::create_directories(*dir / "disk-cache");
    write_file(appimage, kOldProgram, 0751);
    mount_tmpfs(*dir / "tmp");

    ScopedEnv tmpdir("TMPDIR", (*dir / "tmp").string());
    ScopedEnv cache("XDG_CACHE_HOME", (*dir / "disk-cache").string());
    // TMPDIR on its tmpfs is passed over and XDG_CACHE_HOME, on the same file system as disk/,
    // takes the staging; both are empty afterwards.
    auto result = install_update("#!new program\n", BundleType::AppImage, appimage);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(appimage), "#!new program\n");
    EXPECT_TRUE(fs::is_empty(*dir / "tmp"));
    EXPECT_TRUE(fs::is_empty(*dir / "disk-cache"));
}

TEST(AppImageOnOtherFileSystems, CandidatesAreCheckedForTheAppImagesDevice) {
    // Skipped when the variable is already set, so a run inside the namespace never starts another
    // one.
    if (mount_namespace_dir()) GTEST_SKIP() << "the outer run only";
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    ScratchDir scratch;
    char self[4096];
    // readlink does not terminate its result, so one byte is kept free and the terminator is added
    // by hand.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    std::string filter = "--gtest_filter=InMountNamespace.*";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv(kMountDirVariable, scratch.path.c_str(), 1);
        // unshare gives the child a new mount namespace with private propagation, so the tmpfs and
        // bind mounts made by the inner tests stay out of the outer system; the inner run is this
        // same binary limited to the InMountNamespace tests.
        execl("/usr/bin/unshare", "unshare", "--mount", "--propagation", "private", self, filter.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips cleanup inherited from the parent, and 127
        // shows up as a non-zero status below.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the output of the run in the mount namespace above";
}
