// Small files of the program's own, read and replaced whole. Any thread;
// nothing guards a file against another writer.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::files {

// An owned file descriptor, closed when its owner goes. One thread at a time.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports close(2)'s own answer (0 or -1 with errno).
    int close() {
        int fd = m_fd;
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd = -1;
};

// The whole content of the regular file at `path` (a symbolic link is
// followed), when it has at most `max_bytes`. Anything else is an error and
// is never waited on: a FIFO, a device, a directory, a larger file.
Result<std::string> read_regular_file(const std::filesystem::path& path, size_t max_bytes);

// Replaces the content of the file at `path` with `content`: written to a
// new file in the same folder, which is then renamed over the old one, so
// that a reader sees the old content or the new, never a part. A symbolic
// link stays and its target gets the content. A new file has the mode
// 0666 before the umask; a replaced one keeps its mode, owner and group,
// and the write fails when they cannot be kept. A file that cannot be
// opened for writing is left alone and the write fails; one with more than
// one name is written in place, so that every name gets the content: over
// the old bytes, with the room reserved first, and then cut to length, so
// that a full disk fails the write before anything is lost.
// Anything at `path` that is not a regular file is left alone and the
// write fails.
Result<void> replace_file(const std::filesystem::path& path, std::string_view content);

// Whether `name` is one of the temporary files that replace_file makes
// beside a file called `file_name`.
bool is_temporary_name(std::string_view name, std::string_view file_name);

// Removes what interrupted replacements left in `directory`: files with a
// temporary name of one of `file_names` that are regular, have one name,
// belong to the user and were last written before `started` (a replacement
// running now is younger). Anything else is left, and so is everything when
// the folder cannot be read.
void remove_leftover_temporaries(const std::filesystem::path& directory,
                                 std::span<const std::string_view> file_names, const timespec& started);

// Creates the folder `path` as create_directories does, but the folder
// itself with 0700, so that nobody else may read it from the start; missing
// parents get 0777 before the umask. An existing folder is left as it is.
Result<void> create_private_directories(const std::filesystem::path& path);

// Takes the group's and others' permissions off the folder at `path`. Only
// a folder of the user's own is changed: a symbolic link, another's folder
// or anything that is not a folder is left alone and is the error.
Result<void> make_directory_private(const std::filesystem::path& path);

}  // namespace brindal::files
