/*
 * Tests the file helpers of base/file.h against a real temporary directory per test:
 * read_regular_file, replace_file, remove_leftover_temporaries, create_private_directories and
 * make_directory_private. Table-driven tests rebuild the directory for each case by calling
 * TearDown and SetUp, then build what stands at the path. They then compare results, contents,
 * modes, owners and the directory listing, which shows any temporary file left behind. Cases that
 * need another user, a file-size limit or a small, full file system run in forked children. These
 * report back through a pipe or their exit status, so limits and mounts never reach the test
 * process.
 */
#include "base/file.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brindal::files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOld = "old content";
constexpr std::string_view kNew = "the new content, longer than the old";

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's; the ASSERT stops the test if no directory could be made.
        std::string pattern = (fs::temp_directory_path() / "files-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_dir = pattern;
    }
    // remove_all deletes links themselves without following them, so link targets outside the
    // directory are untouched.
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path at(const std::string& name) const { return m_dir / name; }
    static void write(const fs::path& path, std::string_view bytes) {
        // The temporary stream writes and closes at the end of the statement, so the bytes are on
        // disk before the next line.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The folder's names, so that a left temporary file shows.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Sorted, so two listings compare equal whatever order the directory returns.
        for (const auto& entry : fs::directory_iterator(m_dir)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_dir;
};

// What stands in the file's place, and what reading and replacing it do.
struct Place {
    const char* name;
    // Given the path named "file" and the test directory, creates whatever should stand there.
    std::function<void(const fs::path& file, const fs::path& dir)> make;
    bool readable;       // reads as kOld
    bool replaceable;    // replace_file succeeds
    // Relative to the test directory; null where replacing must fail.
    const char* holder;  // the name that holds the content afterwards
};

TEST_F(Files, ReadsAndReplacesOnlyRegularFilesAndWhatLinksLeadTo) {
    // A dangling link reads as an error, but replacing through it creates its target. A link to
    // itself, a directory, a link to a directory, a FIFO and a socket can be neither read nor
    // replaced.
    const std::vector<Place> places = {
        {"a regular file", [](const fs::path& f, const fs::path&) { write(f, kOld); }, true, true, "file"},
        {"nothing yet", [](const fs::path&, const fs::path&) {}, false, true, "file"},
        {"a link to a file",
         [](const fs::path& f, const fs::path& d) {
             write(d / "target", kOld);
             // A relative link target resolves against the link's own directory.
             fs::create_symlink("target", f);
         },
         true, true, "target"},
        {"a chain of two links to a file in another folder",
         [](const fs::path& f, const fs::path& d) {
             fs::create_directory(d / "dotfiles");
             write(d / "dotfiles" / "target", kOld);
             // The middle link is absolute and the outer one relative, so both kinds must be
             // followed.
             fs::create_symlink(d / "dotfiles" / "target", d / "middle");
             fs::create_symlink("middle", f);
         },
         true, true, "dotfiles/target"},
        {"a link to nothing yet", [](const fs::path& f, const fs::path&) { fs::create_symlink("target", f); },
         false, true, "target"},
        {"a link to itself", [](const fs::path& f, const fs::path&) { fs::create_symlink("file", f); }, false,
         false, nullptr},
        {"a directory", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, false, false,
         nullptr},
        {"a link to a directory",
         [](const fs::path& f, const fs::path& d) {
             fs::create_directory(d / "target");
             fs::create_symlink("target", f);
         },
         false, false, nullptr},
        {"a FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(0, mkfifo(f.c_str(), 0600)); }, false,
         false, nullptr},
        {"a socket",
         [](const fs::path& f, const fs::path&) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Binding creates the socket file at the path, and it stays after the descriptor is
             // closed.
             std::strncpy(address.sun_path, f.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
             ::close(fd);
         },
         false, false, nullptr},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        // TearDown then SetUp gives each case a fresh, empty directory.
        TearDown();
        SetUp();
        const fs::path file = at("file");
        place.make(file, m_dir);
        // The listing taken before is compared afterwards, so a failed replace that left a
        // temporary file shows.
        const auto before = names();

        auto content = read_regular_file(file, 1024);
        EXPECT_EQ(place.readable, content.ok());
        // Checking `content` as well keeps value() from being called on an error when the
        // expectation above has already failed.
        if (place.readable && content) {
            EXPECT_EQ(kOld, content.value());
        }

        auto replaced = replace_file(file, kNew);
        EXPECT_EQ(place.replaceable, replaced.ok()) << (replaced ? "" : replaced.error());
        if (place.replaceable) {
            // Only the regular-file and nothing-yet cases have the holder "file"; in every other
            // replaceable case the path must still be a symlink afterwards.
            EXPECT_EQ(kNew, read(at(place.holder)));
            // A link stays a link.
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), std::string(place.holder) != "file");
            // Reading the same path again must give the new content, through the link when there
            // is one.
            auto again = read_regular_file(file, 1024);
            ASSERT_TRUE(again.ok());
            EXPECT_EQ(kNew, again.value());
        } else {
            // Left alone, and nothing left beside it.
            EXPECT_EQ(before, names());
        }
    }
}

TEST_F(Files, AFifoWithAWriterIsNotReadAndNotWaitedOn) {
    // Opening with O_RDWR succeeds without a separate reader, and O_NONBLOCK keeps the open from
    // blocking; three bytes then wait in the pipe.
    ASSERT_EQ(0, mkfifo(at("file").c_str(), 0600));
    // A writer holding it open with data waiting: a reader that took FIFOs
    // would read it, one that blocked would not return.
    int writer = ::open(at("file").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(3, ::write(writer, "abc", 3));
    // Both calls must refuse and return; a blocking call would hang the test here.
    EXPECT_FALSE(read_regular_file(at("file"), 1024).ok());
    EXPECT_FALSE(replace_file(at("file"), kNew).ok());
    ::close(writer);
}

// The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
TEST_F(Files, ReadsUpToTheLimitAndNoFurther) {
    write(at("file"), std::string(1000, 'x'));
    EXPECT_TRUE(read_regular_file(at("file"), 1000).ok());
    EXPECT_FALSE(read_regular_file(at("file"), 999).ok());
}

TEST_F(Files, ReplacingKeepsTheModeOrGivesANewFileTheUmasksOne) {
    // With umask 022 a new file is expected as 0644; the old mask is restored at the end.
    const mode_t old_mask = umask(022);
    ASSERT_TRUE(replace_file(at("new"), kNew).ok());
    EXPECT_EQ(fs::perms(0644), fs::status(at("new")).permissions());
    write(at("private"), kOld);
    // An existing file's 0600 must survive the replace instead of taking the umask's 0644.
    fs::permissions(at("private"), fs::perms(0600));
    ASSERT_TRUE(replace_file(at("private"), kNew).ok());
    EXPECT_EQ(fs::perms(0600), fs::status(at("private")).permissions());
    umask(old_mask);
}

TEST_F(Files, AWriteThatFailsHalfWayLeavesTheOldContentWholeAndNoTemporaryFile) {
    write(at("file"), kOld);
    // The file-size limit stops a write part of the way, as a full disk does.
    pid_t child = fork();
    // Only the child gets the limit, so the test process keeps writing normally.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, crossing the limit makes the write fail with EFBIG instead of
        // killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // A 100-byte limit stops the 5000-byte write part of the way.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto replaced = replace_file(at("file"), std::string(5000, 'y'));
        // Exit status 0 reports exactly the expected error; anything else, success included, is 1.
        _exit(!replaced.ok() && replaced.error() == "File too large (os error 27)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kOld, read(at("file")));
    // Only the original name is left, so the temporary file was removed after the failed write.
    EXPECT_EQ(std::vector<std::string>{"file"}, names());
}

// replace_file's error ("" for none) as an ordinary user: the user nobody
// in a child when the test runs as root, else the test's own user.
std::string replace_as_user(const fs::path& file, std::string_view content) {
    // A non-root test already runs as an ordinary user and calls replace_file in place.
    if (geteuid() != 0) {
        auto replaced = replace_file(file, content);
        return replaced ? "" : replaced.error();
    }
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // Supplementary groups go first, then the group IDs, then the user IDs, because once the
        // uid is dropped the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(1);
        auto replaced = replace_file(file, content);
        // On success an empty string is written, which the parent reads back as no error.
        const std::string error = replaced ? "" : replaced.error();
        (void)!::write(pipe_ends[1], error.data(), error.size());
        _exit(0);
    }
    ::close(pipe_ends[1]);
    // The parent closed its write end, so the read loop ends once the child exits.
    std::string error;
    char buffer[256];
    for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<size_t>(count));
    ::close(pipe_ends[0]);
    int status = 0;
    // A failed fork, a wait error, or a non-zero exit such as a failed privilege drop all turn
    // into this message.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed";
    return error;
}

TEST_F(Files, AnOrdinaryUserReplacesOnlyWhatTheyMayWriteAndKeepsOwnerAndLinks) {
    const bool root = geteuid() == 0;
    // As root, the ordinary user is 65534 (nobody); otherwise it is the test's own user, and the
    // cases with other owners are skipped.
    const uid_t user = root ? 65534 : geteuid();
    const gid_t group = root ? 65534 : getegid();
    struct Case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool linked;        // a second name, "other", for the same file
        const char* error;  // "" when replaced
    };
    // For another's file open to all, and for the user's file in a group not theirs, the file's
    // mode permits writing. Yet EPERM is expected, and owner, group and content must stay as they
    // were.
    const std::vector<Case> cases = {
        {"the user's file", user, group, 0640, false, ""},
        {"made read-only", user, group, 0444, false, "Permission denied (os error 13)"},
        {"with a second name", user, group, 0600, true, ""},
        {"another's file", 0, 0, 0644, false, "Permission denied (os error 13)"},
        {"another's file open to all", 0, 0, 0666, false, "Operation not permitted (os error 1)"},
        {"the user's file in a group not theirs", user, 0, 0644, false,
         "Operation not permitted (os error 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root makes a file of another owner.
        if (!root && (c.uid != user || c.gid != group)) continue;
        TearDown();
        SetUp();
        if (root) {
            // Giving the directory to the user lets them create and remove names in it, so only
            // the file's own owner and mode decide each case.
            ASSERT_EQ(0, ::chown(m_dir.c_str(), user, group));
        }
        const fs::path file = at("file");
        write(file, kOld);
        if (c.linked) fs::create_hard_link(file, at("other"));
        // lchown sets the owner of the file itself; with a hard link, both names share it.
        ASSERT_EQ(0, ::lchown(file.c_str(), c.uid, c.gid));
        ASSERT_EQ(0, ::chmod(file.c_str(), c.mode));
        struct stat before {};
        ASSERT_EQ(0, ::stat(file.c_str(), &before));
        const auto names_before = names();

        EXPECT_EQ(c.error, replace_as_user(file, kNew));

        struct stat after {};
        ASSERT_EQ(0, ::stat(file.c_str(), &after));
        EXPECT_EQ(std::string(c.error).empty() ? kNew : kOld, read(file));
        // Owner, group and mode must match what was set in every case, whether the file was
        // replaced or not.
        EXPECT_EQ((std::pair{c.uid, c.gid}), (std::pair{after.st_uid, after.st_gid}));
        EXPECT_EQ(c.mode, after.st_mode & 07777);
        EXPECT_EQ(names_before, names()) << "a temporary file was left";
        // With a second name, the same inode must be written over: its number is kept, it still
        // has two links, and the other name shows the new content.
        if (c.linked) {
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(2u, after.st_nlink);
            EXPECT_EQ(kNew, read(at("other")));
        }
    }
}

// What `body` answers ("" for all well) when run in a child of its own;
// "skip: ..." when the child could not be given a mount namespace.
std::string in_child_with_mounts(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // An ordinary user gets a mount namespace of its own with a user
        // namespace around it.
        const uid_t user = geteuid();
        std::string answer;
        // Making / recursively private keeps the mounts that body makes out of the parent's
        // namespace. A system that refuses namespaces gives a skip answer rather than a failure.
        if (::unshare(user == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer = std::string("skip: ") + std::strerror(errno);
        else
            answer = body();
        (void)!::write(pipe_ends[1], answer.data(), answer.size());
        _exit(0);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(count));
    ::close(pipe_ends[0]);
    int status = 0;
    // Any exit status is accepted, because the answer text carries success or failure; only a wait
    // error or an abnormal end counts as a child failure.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child failed";
    return answer;
}

// Takes every free block of the file system that holds `dir`.
bool fill(const fs::path& dir) {
    // Writes 4096-byte blocks until a write fails, and reports full only if the failure was
    // ENOSPC.
    FileDescriptor filler(::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    while (::write(filler.get(), block.data(), block.size()) > 0) {
    }
    return errno == ENOSPC;
}

TEST_F(Files, AFileWithTwoNamesOnAFullDiskKeepsItsContentUnlessTheNewFitsInItsBlocks) {
    struct Case {
        const char* name;
        size_t old_size;
        size_t new_size;
        const char* error;  // "" when written
    };
    // On a 64 KiB tmpfs filled to the last block, 3000 to 1000 bytes and 1000 to 3000 bytes both
    // fit in the one 4096-byte block the file already holds. 6000 bytes needs a second block the
    // full disk lacks, and then both names must keep the old 3000 bytes.
    const std::vector<Case> cases = {
        {"a shorter content", 3000, 1000, ""},
        {"a longer content in the same block", 1000, 3000, ""},
        {"a content that needs another block", 3000, 6000, "No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = in_child_with_mounts([&]() -> std::string {
            // Mounted inside the child's namespace, the tmpfs covers the test directory for the
            // child only; the parent's directory is unchanged.
            if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=64k") != 0)
                return std::string("skip: ") + std::strerror(errno);
            const std::string old_content(c.old_size, 'o');
            const std::string new_content(c.new_size, 'n');
            write(at("state"), old_content);
            // The second name makes both names share one inode, and both names are compared
            // afterwards.
            fs::create_hard_link(at("state"), at("other"));
            if (!fill(m_dir)) return "the file system did not fill up";
            auto replaced = replace_file(at("state"), new_content);
            const std::string error = replaced ? "" : replaced.error();
            // Each mismatch becomes a message, which the parent shows through the comparison with
            // "".
            if (error != c.error) return "the error was \"" + error + "\"";
            const std::string& expected = error.empty() ? new_content : old_content;
            for (const char* name : {"state", "other"}) {
                const std::string content = read(at(name));
                if (content != expected)
                    return std::string(name) + " holds " + std::to_string(content.size()) + " bytes, " +
                           content.substr(0, 1);
            }
            return "";
        });
        if (answer.starts_with("skip: ")) GTEST_SKIP() << answer;
        EXPECT_EQ("", answer);
    }
}

TEST_F(Files, AFileWithTwoNamesIsWrittenOverAndCutToTheNewLength) {
    write(at("state"), std::string(5000, 'o'));
    fs::create_hard_link(at("state"), at("other"));
    // From 5000 bytes down to the 11 of kOld, then to nothing: the other name must keep no old
    // tail.
    ASSERT_TRUE(replace_file(at("state"), kOld).ok());
    EXPECT_EQ(kOld, read(at("other")));
    ASSERT_TRUE(replace_file(at("state"), "").ok());
    EXPECT_EQ("", read(at("other")));
}

// 1000000000 seconds after the epoch, long before any run of the test.
constexpr timespec kLongAgo{1000000000, 0};

void set_time(const fs::path& path, const timespec& time) {
    const timespec times[2] = {time, time};
    // AT_SYMLINK_NOFOLLOW sets the times of a link itself, never of its target.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

TEST_F(Files, OnlyLeftoverTemporariesOfTheNamedFilesAreRemoved) {
    const bool root = geteuid() == 0;
    struct Entry {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool removed;
    };
    auto file = [](const fs::path& path) { write(path, kOld); };
    // Only a dot, one of the listed names, a dot, exactly twelve lower-case hex digits and .tmp
    // make a match. Upper case, eleven or thirteen digits, an extra suffix, no leading dot, or a
    // name not in the list keep the file. Directories, symlinks, files with a second name and
    // files newer than the start are kept even when they match.
    const std::vector<Entry> entries = {
        {".state.json.0123456789ab.tmp", file, true},
        {".prefs.json.ffffffffffff.tmp", file, true},
        {".state.json.0123456789AB.tmp", file, false},
        {".state.json.0123456789a.tmp", file, false},
        {".state.json.0123456789abc.tmp", file, false},
        {".state.json.0123456789ab.tmp~", file, false},
        {"state.json.0123456789ab.tmp", file, false},
        {".other.json.0123456789ab.tmp", file, false},
        {".state.json.aaaaaaaaaaaa.tmp", [](const fs::path& p) { fs::create_directory(p); }, false},
        {".state.json.bbbbbbbbbbbb.tmp",
         [&](const fs::path& p) {
             write(at("target"), kOld);
             fs::create_symlink("target", p);
         },
         false},
        {".state.json.cccccccccccc.tmp",
         [&](const fs::path& p) {
             write(p, kOld);
             fs::create_hard_link(p, at("second-name"));
         },
         false},
        {".state.json.dddddddddddd.tmp",
         [&](const fs::path& p) {
             write(p, kOld);
             // Written after the start: a save going on.
             timespec now{};
             clock_gettime(CLOCK_REALTIME, &now);
             // Set to 60 seconds from now, so its time lies after `started` below.
             now.tv_sec += 60;
             set_time(p, now);
         },
         false},
        {".state.json.eeeeeeeeeeee.tmp",
         [&](const fs::path& p) {
             write(p, kOld);
             // As root the file goes to another owner and must be kept; without root it stays the
             // user's own and is removed.
             if (root) {
                 ASSERT_EQ(0, ::chown(p.c_str(), 65534, 65534));
             }
         },
         !root},
    };
    for (const auto& entry : entries) {
        entry.make(at(entry.name));
        // Every other non-link entry is aged to kLongAgo, so time alone never saves it.
        if (!fs::is_symlink(at(entry.name)) && !std::string_view(entry.name).starts_with(".state.json.dddd"))
            set_time(at(entry.name), kLongAgo);
    }
    timespec started{};
    // Taken after the entries are made; the dddd file, 60 seconds ahead, stays newer than this.
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    const std::array<std::string_view, 2> own{"state.json", "prefs.json"};

    remove_leftover_temporaries(m_dir, own, started);

    for (const auto& entry : entries) {
        // symlink_status makes a removed link count as gone and a kept dangling link as present.
        EXPECT_EQ(entry.removed, !fs::exists(fs::symlink_status(at(entry.name)))) << entry.name;
    }
    // Removing nothing but the matching names must leave the link target and the second name in
    // place.
    EXPECT_TRUE(fs::exists(at("target")));
    EXPECT_TRUE(fs::exists(at("second-name")));
    // A folder that is not there is no failure.
    remove_leftover_temporaries(at("missing"), own, started);
}

TEST_F(Files, PrivateFoldersAreMadeAndTightenedOnlyWhereTheyAreTheUsersOwn) {
    const mode_t old_mask = umask(022);
    // Of three new levels, the parents get the umask's 0755 and only the leaf gets 0700.
    const fs::path leaf = at("share") / "local" / "app";
    ASSERT_TRUE(create_private_directories(leaf).ok());
    EXPECT_EQ(fs::perms(0755), fs::status(at("share")).permissions());
    EXPECT_EQ(fs::perms(0755), fs::status(at("share") / "local").permissions());
    EXPECT_EQ(fs::perms(0700), fs::status(leaf).permissions());
    // An existing one is left as it is; a file in the way is the error.
    fs::permissions(leaf, fs::perms(0755));
    // A folder that already exists is a success, and create_private_directories leaves its mode as
    // it is.
    EXPECT_TRUE(create_private_directories(leaf).ok());
    EXPECT_EQ(fs::perms(0755), fs::status(leaf).permissions());
    write(at("file"), kOld);
    // A regular file at the path is an error.
    EXPECT_FALSE(create_private_directories(at("file")).ok());
    umask(old_mask);

    struct Case {
        const char* name;
        std::function<fs::path()> make;
        mode_t mode_after;  // of what the path leads to
        const char* error;  // "" when made private
    };
    // make_directory_private clears the group, other and setgid bits and keeps the owner's own:
    // 02755 becomes 0700 and 0555 becomes 0500.
    const std::vector<Case> cases = {
        {"an open folder",
         [&] {
             fs::create_directory(at("open"));
             fs::permissions(at("open"), fs::perms(02755));
             return at("open");
         },
         0700, ""},
        {"a folder the owner may only read",
         [&] {
             fs::create_directory(at("read-only"));
             fs::permissions(at("read-only"), fs::perms(0555));
             return at("read-only");
         },
         0500, ""},
        {"a private folder",
         [&] {
             fs::create_directory(at("private"));
             fs::permissions(at("private"), fs::perms(0700));
             return at("private");
         },
         0700, ""},
        {"a link to an open folder",
         [&] {
             fs::create_directory(at("elsewhere"));
             fs::permissions(at("elsewhere"), fs::perms(0755));
             // The link is refused without being followed, so the folder behind it keeps 0755.
             fs::create_symlink("elsewhere", at("link"));
             return at("link");
         },
         0755, "it is a symbolic link"},
        {"a file", [&] { return at("file"); }, 0644, "Not a directory (os error 20)"},
        {"another's folder",
         [&] {
             fs::create_directory(at("theirs"));
             fs::permissions(at("theirs"), fs::perms(0755));
             if (geteuid() == 0) {
                 EXPECT_EQ(0, ::chown(at("theirs").c_str(), 65534, 65534));
             }
             return at("theirs");
         },
         0755, "it belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without root the folder would be the user's own, so this case runs only as root.
        if (std::string_view(c.name) == "another's folder" && geteuid() != 0) continue;
        const fs::path path = c.make();
        auto made = make_directory_private(path);
        EXPECT_EQ(c.error, made ? "" : made.error());
        struct stat info {};
        // stat follows links, so the mode checked is that of what the path leads to.
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        EXPECT_EQ(c.mode_after, info.st_mode & 07777);
    }
    // A missing folder is an error; make_directory_private does not create it.
    EXPECT_EQ("No such file or directory (os error 2)", make_directory_private(at("missing")).error());
}

TEST_F(Files, AMissingFolderIsTheWritesError) {
    // replace_file creates no missing parent folder; the error is the system's ENOENT text.
    auto replaced = replace_file(at("missing") / "file", kNew);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ("No such file or directory (os error 2)", replaced.error());
}

}  // namespace
}  // namespace brindal::files
