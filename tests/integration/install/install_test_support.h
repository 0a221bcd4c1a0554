// Scratch directories, files, environment and tar.gz archives for the install
// tests. Test thread only.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace install_test {

namespace fs = std::filesystem;

struct ScratchDir {
    // mkdtemp replaces the six Xs in place and creates the directory with mode 0700; the temp
    // directory comes from TMPDIR as it stands when this runs.
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "install-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        // The error_code overload does not throw, so the destructor finishes even on a tree it
        // cannot fully remove.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Sets a variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // nullopt unsets the variable; m_old records whether it existed, so the destructor either puts
    // the old value back or removes one it created.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    // Copies are deleted so the old value is restored exactly once.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline void write_file(const fs::path& path, const std::string& content, mode_t mode = 0644) {
    // The temporary stream is closed at the end of this statement, before chmod, and chmod sets
    // the mode exactly, without the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), mode);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline mode_t mode_of(const fs::path& path) {
    struct stat status {};
    // lstat reports a link itself, not its target, and a missing path gives 0; the mask keeps
    // permission and set-id bits and drops the type, so 0100751 becomes 0751.
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink };
    std::string path;
    Kind kind = Kind::File;
    std::string data;  // contents, or the target of a link
    int mode = 0644;
};

// The callback appends every block libarchive produces to out; closing flushes the gzip trailer,
// so the string is complete only after it.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    auto append = [](archive*, void* data, const void* buffer, size_t size) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
        return static_cast<la_ssize_t>(size);
    };
    archive_write_open(writer, &out, nullptr, append, nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case TarEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case TarEntry::Kind::Directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case TarEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case TarEntry::Kind::Hardlink:
                // A hard link is written as a regular entry with no size and the link target as
                // its hard-link name.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.data.c_str());
                break;
        }
        archive_write_header(writer, entry);
        if (e.kind == TarEntry::Kind::File && !e.data.empty())
            archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

}  // namespace install_test
