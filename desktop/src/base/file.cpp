#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/text.h"

namespace brindal::files {

namespace {

// As many links as the kernel itself follows before it gives up.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;
constexpr size_t kRandomNameBytes = 6;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporary_prefix(std::string_view file_name) {
    return "." + std::string(file_name) + ".";
}

Error not_regular(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return text::os_error(EISDIR);
    return make_error("not a regular file");
}

// Where the content of `path` really lives: the end of its chain of
// symbolic links, which need not exist yet.
Result<std::filesystem::path> final_target(std::filesystem::path path, struct stat& info, bool& exists) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return text::os_error(errno);
            exists = false;
            return path;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return path;
        }
        std::error_code error;
        std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return text::os_error(error.value());
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return text::os_error(ELOOP);
}

// A new, empty file beside `target` with a name nobody else uses.
Result<std::filesystem::path> create_temporary(const std::filesystem::path& target, FileDescriptor& fd) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        unsigned char random[kRandomNameBytes];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return text::os_error(errno);
        char suffix[2 * sizeof random + 1];
        for (size_t i = 0; i < sizeof random; ++i) std::snprintf(suffix + 2 * i, 3, "%02x", random[i]);
        std::filesystem::path name = target;
        name.replace_filename(temporary_prefix(target.filename().string()) + suffix +
                              std::string(kTemporarySuffix));
        fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd.valid()) return name;
        if (errno != EEXIST) return text::os_error(errno);
    }
    return text::os_error(EEXIST);
}

// Gives the new file the old one's owner and group; fails when that is
// refused and the new file would not have them already.
Result<void> keep_owner(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return success();
    const int refused = errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return text::os_error(errno);
    if (info.st_uid != old.st_uid || info.st_gid != old.st_gid) return text::os_error(refused);
    return success();
}

Result<void> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t count = ::write(fd, content.data(), content.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return text::os_error(errno);
        }
        content.remove_prefix(static_cast<size_t>(count));
    }
    return success();
}

// Reserves the blocks for `size` bytes from the start, so that a full disk
// fails before a byte of the file changes. A file system without the call
// is written all the same.
Result<void> reserve_blocks(int fd, size_t size) {
    if (size == 0) return success();
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOSYS) return success();
        return text::os_error(errno);
    }
    return success();
}

// Writes the open file itself: the new bytes over the old from the start,
// then the file cut to their length. The old blocks are kept until the new
// content is in them, so that a full disk fails the write before the cut
// instead of after it; a failure part of the way leaves the new content's
// beginning over the old.
Result<void> write_in_place(FileDescriptor& fd, std::string_view content) {
    if (auto reserved = reserve_blocks(fd.get(), content.size()); !reserved) return reserved;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return text::os_error(errno);
    if (auto all = write_all(fd.get(), content); !all) return all;
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) return text::os_error(errno);
    if (::fsync(fd.get()) != 0) return text::os_error(errno);
    if (fd.close() != 0) return text::os_error(errno);
    return success();
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, size_t max_bytes) {
    // Non-blocking, so that a FIFO in the file's place cannot hang its reader.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return text::os_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return text::os_error(errno);
    if (!S_ISREG(info.st_mode)) return not_regular(info);
    std::string content;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return text::os_error(errno);
        }
        if (count == 0) return content;
        content.append(buffer, static_cast<size_t>(count));
        if (content.size() > max_bytes) return make_error("the file is too large");
    }
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    struct stat info {};
    bool exists = false;
    auto target = final_target(path, info, exists);
    if (!target) return std::move(target).take_error();
    if (exists && !S_ISREG(info.st_mode)) return not_regular(info);

    if (exists) {
        // The folder's permissions would let a rename replace a file that its
        // own permissions keep from being written: it is opened first, as a
        // writer in place would have to. Non-blocking, as a FIFO may take the
        // name meanwhile.
        FileDescriptor old(
            ::open(target.value().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!old.valid()) return text::os_error(errno);
        if (::fstat(old.get(), &info) != 0) return text::os_error(errno);
        if (!S_ISREG(info.st_mode)) return not_regular(info);
        // A rename would leave the other names with the old content.
        if (info.st_nlink > 1) return write_in_place(old, content);
    }

    FileDescriptor fd;
    auto temporary = create_temporary(target.value(), fd);
    if (!temporary) return std::move(temporary).take_error();
    auto written = [&]() -> Result<void> {
        if (exists) {
            // Owner and group first: a change of owner clears the set-id bits.
            if (auto kept = keep_owner(fd.get(), info); !kept) return kept;
            if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return text::os_error(errno);
        }
        if (auto all = write_all(fd.get(), content); !all) return all;
        // On disk before the name moves, so that a crash leaves the old
        // content or the new one.
        if (::fsync(fd.get()) != 0) return text::os_error(errno);
        if (fd.close() != 0) return text::os_error(errno);
        if (::rename(temporary.value().c_str(), target.value().c_str()) != 0) return text::os_error(errno);
        return success();
    }();
    if (!written) {
        fd.reset();
        ::unlink(temporary.value().c_str());
    }
    return written;
}

bool is_temporary_name(std::string_view name, std::string_view file_name) {
    const std::string prefix = temporary_prefix(file_name);
    if (name.size() != prefix.size() + 2 * kRandomNameBytes + kTemporarySuffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(kTemporarySuffix)) return false;
    const auto hex = name.substr(prefix.size(), 2 * kRandomNameBytes);
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_leftover_temporaries(const std::filesystem::path& directory,
                                 std::span<const std::string_view> file_names, const timespec& started) {
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return;
    const int listing_fd = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (std::any_of(file_names.begin(), file_names.end(),
                        [&](std::string_view file) { return is_temporary_name(name, file); }))
            candidates.emplace_back(name);
    }
    ::closedir(listing);

    const uid_t user = ::geteuid();
    for (const auto& name : candidates) {
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != user) continue;
        const bool older = info.st_mtim.tv_sec < started.tv_sec ||
                           (info.st_mtim.tv_sec == started.tv_sec && info.st_mtim.tv_nsec < started.tv_nsec);
        if (older) ::unlinkat(folder.get(), name.c_str(), 0);
    }
}

Result<void> create_private_directories(const std::filesystem::path& path) {
    if (path.has_parent_path() && path.parent_path() != path) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return text::os_error(error.value());
    }
    if (::mkdir(path.c_str(), 0700) == 0) return success();
    const int failure = errno;
    struct stat info {};
    if (failure == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return success();
    return text::os_error(failure);
}

Result<void> make_directory_private(const std::filesystem::path& path) {
    // By descriptor, so that what is checked is what is changed, and never
    // through a link: a link's target need not be the user's to give away.
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!folder.valid()) {
        const int failure = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return make_error("it is a symbolic link");
        return text::os_error(failure);
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return text::os_error(errno);
    if (info.st_uid != ::geteuid()) return make_error("it belongs to another user");
    if ((info.st_mode & 07077) == 0) return success();
    if (::fchmod(folder.get(), info.st_mode & 0700) != 0) return text::os_error(errno);
    return success();
}

}  // namespace brindal::files
