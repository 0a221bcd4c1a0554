/*
 * Swaps the program file for a downloaded one without losing the old copy when something fails. A
 * staging directory is found on the same file system as the AppImage, and the old file is renamed
 * into it. The new program is then created at the original path, either from the bytes as they are
 * or from the first regular AppImage entry of a gzip tar. On failure the parked file is renamed
 * back. StagingDir's destructor then removes the directory and whatever is still in it, unless
 * keep() was called because the old program could not be put back.
 */
#include "updater/install/install_appimage.h"

#include "base/file.h"
#include "base/text.h"
#include "updater/install/install_staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace brindal::updater {

namespace {

constexpr std::string_view kStagingPrefix = "brindal_current_app";
constexpr std::string_view kParkedName = "current_app.AppImage";
constexpr std::string_view kExtension = "AppImage";
constexpr std::string_view kNotSameMount = "temp directory is not on the same mount point as the AppImage";
constexpr std::string_view kKeptAt = "; the previous program could not be put back, it is kept at ";
constexpr std::string_view kNoAppImageEntry = "binary for the current target not found in the archive";
// A reader that keeps asking for a retry on one header is given up on.
constexpr int kHeaderRetries = 16;

// Owns a directory and removes it, with everything in it, when destroyed; errors from that removal
// are ignored.
class StagingDir {
public:
    explicit StagingDir(std::filesystem::path path) : m_path(std::move(path)) {}
    ~StagingDir() {
        if (m_path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Leaves the directory and what it holds in place.
    void keep() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

// Owns a libarchive read handle, which is null when archive_read_new fails; callers check get()
// before using it.
class ArchiveReader {
public:
    ArchiveReader() : m_archive(archive_read_new()) {}
    ~ArchiveReader() {
        if (m_archive) archive_read_free(m_archive);
    }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    archive* get() const { return m_archive; }

private:
    archive* m_archive;
};

// Uses libarchive's own message when there is one, else the system text for the errno it recorded.
Error archive_error(archive* reader) {
    if (const char* message = archive_error_string(reader)) return make_error(message);
    return text::os_error(archive_errno(reader));
}

// Only the first three bytes are looked at; any other download is written as the program itself.
bool is_gzip(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B && static_cast<unsigned char>(bytes[2]) == 0x08;
}

// Links and every other kind of entry are never unpacked: only a regular
// file's contents can take the program's place.
bool is_regular_file(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
           archive_entry_symlink(entry) == nullptr;
}

// Falls back to the UTF-8 form when the plain pathname is null; both may be null, and the caller
// then skips the entry.
const char* entry_path(archive_entry* entry) {
    if (const char* path = archive_entry_pathname(entry)) return path;
    return archive_entry_pathname_utf8(entry);
}

// Writing at explicit offsets lets each block land where the archive places it, leaving holes
// unwritten; after a short write, data, size and offset move on together, and EINTR retries.
Result<void> write_at(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return text::os_error(errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return success();
}

// O_EXCL: the old file has just been moved away, so anything found at the
// path now (a link planted in the meantime included) is not ours to write.
int open_new_file(const std::filesystem::path& path) {
    // Created with mode 0600 while it is being filled; the final mode is set by fchmod after the
    // contents are written.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

Result<void> unpack_entry(archive* reader, archive_entry* entry, const std::filesystem::path& target) {
    int fd_number = open_new_file(target);
    if (fd_number < 0) return text::os_error(errno);
    files::FileDescriptor fd(fd_number);
    // Furthest byte written so far: blocks at offset 0 with size 4096 and at offset 8192 with size
    // 100 give 8292.
    off_t end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable block, so only worse statuses stop the unpacking,
        // leaving a partly written file behind.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return archive_error(reader);
        if (auto written = write_at(fd.get(), static_cast<const char*>(block), size, offset); !written.ok())
            return written;
        end = std::max<off_t>(end, static_cast<off_t>(offset) + static_cast<off_t>(size));
    }
    // A sparse entry may end in a hole that no block covers.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > end) {
        if (::ftruncate(fd.get(), archive_entry_size(entry)) != 0) return text::os_error(errno);
    }
    // Only the entry's permission bits are applied; setuid, setgid and sticky bits are masked off.
    if (::fchmod(fd.get(), archive_entry_perm(entry) & 0777) != 0) return text::os_error(errno);
    // The close result is checked because a delayed write error can show up only at close.
    if (fd.close() != 0) return text::os_error(errno);
    return success();
}

Result<void> unpack_appimage_entry(std::string_view bytes, const std::filesystem::path& target) {
    ArchiveReader reader;
    // A null handle from archive_read_new is reported as out of memory.
    if (!reader.get()) return text::os_error(ENOMEM);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return archive_error(reader.get());
    // Counts ARCHIVE_RETRY results in a row for one header; any other status resets it.
    int retries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        // A fatal read ends the loop just as the end of the archive does, so both lead to the
        // not-found error.
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) break;
        if (status == ARCHIVE_RETRY) {
            if (++retries > kHeaderRetries) break;
            continue;
        }
        retries = 0;
        // Other non-fatal statuses move on to the next header.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;
        const char* path = entry_path(entry);
        if (!path || !is_regular_file(entry) || !has_appimage_extension(path)) continue;
        // The first matching entry decides the outcome; later entries are not looked at, even when
        // this one fails to unpack.
        return unpack_entry(reader.get(), entry, target);
    }
    return make_error(std::string(kNoAppImageEntry));
}

// Writes the download as it is, with the mode bits of the file it replaces, so the new program is
// executable whenever the old one was.
Result<void> write_new_program(std::string_view bytes, const std::filesystem::path& target, mode_t mode) {
    int fd_number = open_new_file(target);
    if (fd_number < 0) return text::os_error(errno);
    files::FileDescriptor fd(fd_number);
    if (auto written = write_at(fd.get(), bytes.data(), bytes.size(), 0); !written.ok()) return written;
    if (::fchmod(fd.get(), mode) != 0) return text::os_error(errno);
    if (fd.close() != 0) return text::os_error(errno);
    return success();
}

// The first candidate that takes a directory on the file system of the
// AppImage (a rename cannot cross file systems).
Result<std::filesystem::path> staging_dir_beside(dev_t device,
                                                 const std::vector<std::filesystem::path>& candidates) {
    // Each candidate gets a new directory, and one on another device is removed again before the
    // next is tried; an error while creating or checking a directory ends the search at once.
    for (const auto& candidate : candidates) {
        auto dir = create_staging_dir(candidate, kStagingPrefix);
        if (!dir.ok()) return std::move(dir).take_error();
        struct stat dir_status {};
        if (::stat(dir.value().c_str(), &dir_status) != 0) {
            int error = errno;
            ::rmdir(dir.value().c_str());
            return text::os_error(error);
        }
        // Matching st_dev with the AppImage's shows that rename can move the file between the two.
        if (dir_status.st_dev == device) return dir;
        ::rmdir(dir.value().c_str());
    }
    return make_error(std::string(kNotSameMount));
}

}  // namespace

bool has_appimage_extension(std::string_view entry_path) {
    while (!entry_path.empty() && entry_path.back() == '/') entry_path.remove_suffix(1);
    // Trailing slashes are stripped first, so "dir/app.AppImage/" is judged by "app.AppImage".
    auto slash = entry_path.rfind('/');
    auto name = slash == std::string_view::npos ? entry_path : entry_path.substr(slash + 1);
    auto dot = name.rfind('.');
    // A dot at position 0 means nothing comes before it; the comparison is case sensitive, so
    // "app.appimage" does not match.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == kExtension;
}

Result<void> replace_appimage(std::string_view bytes, const std::filesystem::path& appimage_path,
                              const std::vector<std::filesystem::path>& candidates) {
    struct stat old_status {};
    // stat follows a symbolic link, so the device and mode are those of the file the path leads
    // to, while rename below moves the path's own entry.
    if (::stat(appimage_path.c_str(), &old_status) != 0) return text::os_error(errno);

    auto dir = staging_dir_beside(old_status.st_dev, candidates);
    if (!dir.ok()) return std::move(dir).take_error();
    StagingDir staging(std::move(dir).value());
    // Set to 0700 explicitly because mkdir's mode is narrowed by the umask; this way the owner
    // keeps full access whatever the umask is.
    if (::chmod(staging.path().c_str(), 0700) != 0) return text::os_error(errno);

    auto parked = staging.path() / kParkedName;
    // After this rename the original path is free, which the O_EXCL creation of the new program
    // depends on.
    if (::rename(appimage_path.c_str(), parked.c_str()) != 0) return text::os_error(errno);

    // Both branches create a new file at appimage_path while the old one stays parked.
    auto placed = is_gzip(bytes) ? unpack_appimage_entry(bytes, appimage_path)
                                 : write_new_program(bytes, appimage_path, old_status.st_mode & 07777);
    // On success the staging directory, parked old file included, is removed when staging goes out
    // of scope.
    if (placed.ok()) return success();
    // Renaming over a partly written file puts the old program back whole.
    if (::rename(parked.c_str(), appimage_path.c_str()) != 0) {
        int error = errno;
        // The parked file is now the only copy of the program.
        staging.keep();
        // The message is the system's text, then kKeptAt, then the parked file's full path.
        return make_error(text::os_error_text(error) + std::string(kKeptAt) + parked.string());
    }
    return placed;
}

}  // namespace brindal::updater
