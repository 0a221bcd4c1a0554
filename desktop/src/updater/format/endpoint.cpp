/*
 * Fills an update endpoint template. Each placeholder is replaced first in its plain {{name}} form
 * and then in its percent-encoded brace form. The current version is percent-encoded before it
 * goes in, so a '+' or a control byte in it cannot change what the URL means.
 */
#include "updater/format/endpoint.h"

namespace brindal::updater {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Searching resumes after the inserted text, so a value that itself holds the pattern is
        // not replaced again.
        pos += to.size();
    }
}

void replace_placeholder(std::string& s, std::string_view name, std::string_view value) {
    std::string plain = "{{" + std::string(name) + "}}";
    std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
    replace_all(s, plain, value);
    replace_all(s, encoded, value);
}

}  // namespace

std::string encode_version_for_url(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : version) {
        auto b = static_cast<unsigned char>(c);
        // For example "1.0.0+build" becomes "1.0.0%2Bbuild": '+' is 0x2B, and its high and low
        // nibbles index kHex as '2' and 'B'.
        if (b <= 0x1F || b >= 0x7F || b == '+') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, BundleType bundle) {
    std::string_view bundle_name = bundle_type_name(bundle);
    std::string out(endpoint);
    replace_placeholder(out, "current_version", encode_version_for_url(current_version));
    replace_placeholder(out, "target", kTarget);
    replace_placeholder(out, "arch", kArch);
    replace_placeholder(out, "bundle_type", bundle_name.empty() ? "unknown" : bundle_name);
    return out;
}

}  // namespace brindal::updater
