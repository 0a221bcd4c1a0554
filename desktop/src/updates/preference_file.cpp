#include "updates/preference_file.h"

#include <nlohmann/json.hpp>

#include "base/file.h"

namespace brindal::updates {

namespace {

constexpr std::string_view kOnContent = "{\"automatic\":true}\n";
constexpr std::string_view kOffContent = "{\"automatic\":false}\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The file the program writes is 20 bytes; a hand-edited one may carry much
// white space. Only what is larger than this reads as unreadable (on).
constexpr size_t kMaxPreferenceBytes = 1024 * 1024;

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
    auto bytes = files::read_regular_file(*path, kMaxPreferenceBytes);
    if (!bytes) return true;
    return parse_update_preference(bytes.value());
}

Result<void> write_update_preference(const std::optional<std::filesystem::path>& path, bool automatic) {
    if (!path) return success();
    if (path->has_parent_path()) {
        // A failure here shows in the write that follows.
        (void)files::create_private_directories(path->parent_path());
    }
    return files::replace_file(*path, update_preference_content(automatic));
}

}  // namespace brindal::updates
