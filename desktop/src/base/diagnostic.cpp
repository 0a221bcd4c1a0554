/*
 * Makes outside text fit on one standard-error line: it escapes control characters and bytes that
 * are not UTF-8, then cuts an over-long result at a whole character or escape and marks the cut.
 * write_diagnostic puts the prefix in front and the line feed after, writes all of it in one
 * fwrite, then flushes.
 */
#include "base/diagnostic.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace brindal {

namespace {

constexpr std::string_view kCutMark = "…";

// Appends `form` and then two lowercase hex digits of the low byte; for example, 0x1B becomes
// "\x1b".
void append_hex_escape(std::string& out, std::string_view form, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append(form);
    out += kHex[(value >> 4) & 15];
    out += kHex[value & 15];
}

}  // namespace

std::string diagnostic_detail(std::string_view detail) {
    std::string out;
    out.reserve(std::min(detail.size(), kMaxDiagnosticDetailBytes) + kCutMark.size());
    size_t pos = 0;
    size_t fits = 0;  // the end of the last whole character or escape within the bound
    // The loop stops once `out` passes the bound, and `fits` then holds the length from before the
    // piece that crossed it. Cutting to `fits` therefore never splits a UTF-8 sequence or an
    // escape.
    while (pos < detail.size() && out.size() <= kMaxDiagnosticDetailBytes) {
        fits = out.size();
        const size_t start = pos;
        char32_t c = 0;
        if (!text::decode_utf8(detail, pos, c)) {
            append_hex_escape(out, "\\x", static_cast<unsigned char>(detail[pos]));
            ++pos;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, "\\x", static_cast<unsigned>(c));
        } else if (c >= 0x80 && c <= 0x9F) {
            append_hex_escape(out, "\\u00", static_cast<unsigned>(c));
        } else {
            out.append(detail.substr(start, pos - start));
        }
    }
    if (out.size() > kMaxDiagnosticDetailBytes) {
        out.resize(fits);
        out.append(kCutMark);
    }
    return out;
}

void write_diagnostic(std::string_view prefix, std::string_view detail) {
    std::string line(prefix);
    line.append(diagnostic_detail(detail)).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brindal
