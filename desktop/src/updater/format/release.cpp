/*
 * Parses a release feed document into a ReleaseDocument and later picks this platform's entry from
 * it. parse_release_document refuses bodies that hold a NUL byte or nest too deep before the JSON
 * reader sees them. It then reads version, notes and pub_date, and either a platforms map or a
 * single top-level url and signature. The helpers build failure texts that name the member path.
 * choose_platform tries the keys from platform_keys in order and uses the top-level entry only
 * when the document has no platforms map.
 */
#include "updater/format/release.h"

#include <nlohmann/json.hpp>

#include "updater/format/endpoint.h"
#include "updater/format/rfc3339.h"
#include "updater/net/absolute_url.h"

namespace brindal::updater {

namespace {

using nlohmann::json;

// A value of the document as a failure text quotes it: a long one is cut,
// at a character boundary, so that the text stays readable.
std::string quoted_value(std::string_view value) {
    constexpr size_t kMaxQuotedBytes = 100;
    if (value.size() <= kMaxQuotedBytes) return std::string(value);
    // value[end] is the first byte left out. While it is a UTF-8 continuation byte (10xxxxxx) the
    // cut moves back, so a two-byte character at bytes 99 and 100 is dropped whole and 99 bytes
    // are kept.
    size_t end = kMaxQuotedBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return std::string(value.substr(0, end)) + "…";
}

Error invalid_type(std::string_view member, std::string_view expected) {
    return make_error("invalid type for `" + std::string(member) + "`: expected " + std::string(expected));
}

// A member that may be absent or null; anything else must be a string.
Result<std::optional<std::string>> optional_string(const json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return invalid_type(member, "a string or null");
    return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string> download_url(const json& value, const std::string& where) {
    if (!value.is_string()) return invalid_type(where, "a string");
    auto url = parse_absolute_url(value.get_ref<const std::string&>());
    if (!url) return make_error("invalid URL in `" + where + "`: " + url.error());
    return std::move(url.value().href);
}

Result<PlatformEntry> platform_entry(const std::string& key, const json& value) {
    // The key goes through quoted_value, so a very long key is cut in every failure text built
    // from `where`.
    const std::string where = "platforms." + quoted_value(key);
    if (!value.is_object()) return invalid_type(where, "an object");
    auto url = value.find("url");
    if (url == value.end()) return make_error("missing field `url` in `" + where + "`");
    auto href = download_url(*url, where + ".url");
    if (!href) return std::move(href).take_error();
    auto signature = value.find("signature");
    if (signature == value.end()) return make_error("missing field `signature` in `" + where + "`");
    if (!signature->is_string()) return invalid_type(where + ".signature", "a string");
    return PlatformEntry{std::move(href.value()), signature->get<std::string>()};
}

Result<Version> release_version(const json& doc) {
    auto it = doc.find("version");
    const char* member = "version";
    // "name" is read only when "version" is absent; a "version" that is present but not a string
    // fails without "name" being read.
    if (it == doc.end()) {
        it = doc.find("name");
        member = "name";
    }
    if (it == doc.end()) return make_error("missing field `version`");
    if (!it->is_string()) return invalid_type(member, "a string");
    std::string_view text = it->get_ref<const std::string&>();
    // Leading 'v' characters are stripped, so "v1.2.3" and "vv1.2.3" both parse as 1.2.3. A text
    // of only 'v's leaves an empty string, because find_first_not_of returns npos and std::min
    // clamps it to the size.
    std::string_view bare = text.substr(std::min(text.find_first_not_of('v'), text.size()));
    auto version = parse_version(bare);
    if (!version) return make_error("invalid version `" + quoted_value(text) + "`: not a semantic version");
    return std::move(*version);
}

// Whether arrays and objects nest deeper than `limit` anywhere in `body`,
// brackets inside strings not counted. A body that is not JSON is left to
// the reader to refuse.
bool nested_deeper_than(std::string_view body, size_t limit) {
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            // Inside a string a backslash makes the next character inert, so an escaped quote does
            // not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" returns true at its third bracket, before the body is ever
            // parsed.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // This is reached only while depth > 0, so a closer without an opener is ignored
            // instead of wrapping the unsigned count.
            --depth;
        }
    }
    return false;
}

}  // namespace

Result<ReleaseDocument> parse_release_document(std::string_view body) {
    // The JSON reader takes a NUL for the end of its input and would accept
    // what comes before it. No JSON text holds one.
    if (const size_t nul = body.find('\0'); nul != std::string_view::npos)
        return make_error("invalid JSON: a NUL byte at offset " + std::to_string(nul));
    // The tree of 8 MiB of "[" would take some 650 MB.
    if (nested_deeper_than(body, kMaxReleaseDocumentDepth))
        return make_error("the release JSON is nested deeper than " +
                          std::to_string(kMaxReleaseDocumentDepth) + " levels");
    json doc;
    try {
        doc = json::parse(body);
    } catch (const json::exception& e) {
        return make_error(e.what());
    }
    if (!doc.is_object()) return make_error("the release JSON is not an object");

    ReleaseDocument release;
    auto version = release_version(doc);
    if (!version) return std::move(version).take_error();
    release.version = std::move(version.value());

    auto notes = optional_string(doc, "notes");
    if (!notes) return std::move(notes).take_error();
    release.notes = std::move(notes.value());

    auto pub_date = optional_string(doc, "pub_date");
    if (!pub_date) return std::move(pub_date).take_error();
    // pub_date is checked only when it is present and not null; an absent or null date stays
    // empty.
    if (pub_date.value() && !is_rfc3339_date_time(*pub_date.value())) {
        return make_error("invalid `pub_date` `" + quoted_value(*pub_date.value()) +
                          "`: not an RFC 3339 date and time");
    }
    release.pub_date = std::move(pub_date.value());

    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object()) return invalid_type("platforms", "an object");
        std::map<std::string, PlatformEntry> entries;
        // Every entry must be valid: one malformed platform fails the whole document, even a
        // platform this program never looks up.
        for (const auto& [key, value] : platforms->items()) {
            auto entry = platform_entry(key, value);
            if (!entry) return std::move(entry).take_error();
            entries.emplace(key, std::move(entry.value()));
        }
        release.platforms = std::move(entries);
        // With a platforms map the top-level url and signature are never read, and everywhere
        // stays empty.
        return release;
    }

    auto url = doc.find("url");
    // Without platforms, the top-level url and signature are both required, and together they form
    // the one entry used for every bundle kind.
    if (url == doc.end()) return make_error(std::string(kNoUrlText));
    auto href = download_url(*url, "url");
    if (!href) return std::move(href).take_error();
    auto signature = doc.find("signature");
    if (signature == doc.end()) return make_error(std::string(kNoSignatureText));
    if (!signature->is_string()) return invalid_type("signature", "a string");
    release.everywhere = PlatformEntry{std::move(href.value()), signature->get<std::string>()};
    return release;
}

std::vector<std::string> platform_keys(BundleType bundle) {
    std::string base = std::string(kTarget) + '-' + std::string(kArch);
    std::vector<std::string> keys;
    // The bundle-specific key comes first, so a bundle named <name> gives linux-x86_64-<name> then
    // linux-x86_64; a bundle with an empty name gives only the base key.
    if (std::string_view name = bundle_type_name(bundle); !name.empty())
        keys.push_back(base + '-' + std::string(name));
    keys.push_back(base);
    return keys;
}

std::string format_key_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        out += '"' + keys[i] + '"';
    }
    return out + "]";
}

Result<PlatformEntry> choose_platform(const ReleaseDocument& release, BundleType bundle) {
    if (!release.platforms) {
        // A document without a platforms map uses its top-level entry for any bundle kind.
        if (release.everywhere) return *release.everywhere;
        return make_error(std::string(kNoUrlText));
    }
    std::vector<std::string> keys = platform_keys(bundle);
    for (const std::string& key : keys) {
        // The first key present wins, so a bundle-specific entry shadows the generic one.
        if (auto it = release.platforms->find(key); it != release.platforms->end()) return it->second;
    }
    return make_error("None of the fallback platforms `" + format_key_list(keys) +
                      "` were found in the response `platforms` object");
}

}  // namespace brindal::updater
