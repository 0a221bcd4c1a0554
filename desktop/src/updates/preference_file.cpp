#include "updates/preference_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/diagnostic.h"
#include "base/text.h"

namespace brindal::updates {

namespace {

constexpr std::string_view kSaveFailureLine = "[updates] could not save the preference: ";
constexpr std::string_view kOnContent = "{\"automatic\":true}\n";
constexpr std::string_view kOffContent = "{\"automatic\":false}\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The file the program writes is 20 bytes; a hand-edited one may carry much
// white space. Only what is larger than this reads as unreadable (on).
constexpr size_t kMaxPreferenceBytes = 1024 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now and reports the close's own error.
    int release_and_close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// At most kMaxPreferenceBytes + 1 bytes of a regular file; none on any
// failure or for anything else (a directory, a FIFO, a device).
std::optional<std::string> read_bounded(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO in the file's place cannot hang its reader.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    while (bytes.size() <= kMaxPreferenceBytes) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

// 0, or the errno of the failed step.
int write_all(const std::filesystem::path& path, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd.get() < 0) return errno;
    while (!content.empty()) {
        ssize_t count = ::write(fd.get(), content.data(), content.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<size_t>(count));
    }
    return fd.release_and_close();
}

// Bytes that the JSON library would accept although they are not one JSON
// text: it skips a leading byte-order mark and stops at a NUL byte as if the
// input ended there. Neither can stand in a valid text.
bool has_bytes_the_parser_overlooks(std::string_view bytes) {
    return bytes.starts_with(kByteOrderMark) || bytes.find('\0') != std::string_view::npos;
}

}  // namespace

std::string_view update_preference_content(bool automatic) {
    return automatic ? kOnContent : kOffContent;
}

bool parse_update_preference(std::string_view bytes) {
    if (has_bytes_the_parser_overlooks(bytes)) return true;
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false,
                                       /*ignore_comments=*/false);
    if (value.is_discarded() || !value.is_object()) return true;
    auto member = value.find("automatic");
    if (member == value.end() || !member->is_boolean()) return true;
    return member->get<bool>();
}

bool read_update_preference(const std::optional<std::filesystem::path>& path) {
    if (!path) return true;
    auto bytes = read_bounded(*path);
    if (!bytes || bytes->size() > kMaxPreferenceBytes) return true;
    return parse_update_preference(*bytes);
}

void write_update_preference(const std::optional<std::filesystem::path>& path, bool automatic) {
    if (!path) return;
    if (path->has_parent_path()) {
        // A failure here shows in the write that follows.
        std::error_code ignored;
        std::filesystem::create_directories(path->parent_path(), ignored);
    }
    if (int error = write_all(*path, update_preference_content(automatic)); error != 0) {
        write_diagnostic(kSaveFailureLine, text::os_error_text(error));
    }
}

}  // namespace brindal::updates
