#include "platform/downloads/download_name.h"

#include <cstdint>
#include <optional>

namespace brindal::platform {

namespace {

// Room below the usual 255-byte limit of a file name for what the save
// dialog or the user may add.
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxExtensionBytes = 16;

struct Decoded {
    char32_t code = 0;
    size_t length = 0;  // bytes taken; 0 for an invalid sequence (one byte is skipped)
};

Decoded decode_utf8(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    // Sequence length, the lead byte's bits and the smallest code the length may carry.
    struct Form {
        uint8_t mask, lead, bits;
        size_t length;
        char32_t minimum;
    };
    constexpr Form kForms[] = {
        {0xE0, 0xC0, 0x1F, 2, 0x80}, {0xF0, 0xE0, 0x0F, 3, 0x800}, {0xF8, 0xF0, 0x07, 4, 0x10000}};
    const Form* form = nullptr;
    for (const Form& candidate : kForms) {
        if ((lead & candidate.mask) == candidate.lead) form = &candidate;
    }
    if (!form) return {};
    const size_t length = form->length;
    const char32_t minimum = form->minimum;
    char32_t code = lead & form->bits;
    if (at + length > text.size()) return {};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

// C0 and C1 controls, DEL, and the marks that reorder text on screen (a
// name could show as "report.pdf" while it ends in ".exe").
bool is_dropped(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// Valid UTF-8 without the dropped characters; "/" and "\" both end a
// path component, as a name may come from either kind of system.
std::string last_component(std::string_view suggested) {
    std::string out;
    for (size_t at = 0; at < suggested.size();) {
        Decoded decoded = decode_utf8(suggested, at);
        if (decoded.length == 0) {
            ++at;
            continue;
        }
        if (decoded.code == '/' || decoded.code == '\\') {
            out.clear();
        } else if (!is_dropped(decoded.code)) {
            out.append(suggested.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The longest prefix of `text` of at most `bytes` bytes that ends on a
// character boundary (the text is valid UTF-8).
std::string_view cut_at_character(std::string_view text, size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<uint8_t>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

std::string shortened(std::string_view name) {
    if (name.size() <= kMaxNameBytes) return std::string(name);
    std::string_view extension;
    if (size_t dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes)
        extension = name.substr(dot);
    std::string out(trimmed(
        cut_at_character(name.substr(0, name.size() - extension.size()), kMaxNameBytes - extension.size())));
    out.append(extension);
    return out;
}

}  // namespace

std::string plain_download_name(std::string_view suggested) {
    std::string component = last_component(suggested);
    std::string_view name = trimmed(component);
    while (!name.empty() && (name.front() == '.' || is_space(name.front()))) name.remove_prefix(1);
    std::string result = shortened(name);
    if (result.empty()) return std::string(kFallbackDownloadName);
    return result;
}

}  // namespace brindal::platform
