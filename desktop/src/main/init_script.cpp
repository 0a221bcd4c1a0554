#include "main/init_script.h"

namespace brindal::app {

std::string js_string_literal(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so going
    // byte by byte escapes exactly the scalar values below U+0020 and the two
    // ASCII characters, and leaves every other character (or stray byte) whole.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string main_window_init_script(std::string_view base_url) {
    return "window.__BRINDAL_APP_URL__ = " + js_string_literal(base_url) + ";";
}

}  // namespace brindal::app
