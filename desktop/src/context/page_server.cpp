/*
 * Serves requests of the in-app origin from the asset table and, for HTML pages, builds a
 * Content-Security-Policy header for each response. A request URI is reduced to a path and tried
 * against four keys in order; the first asset found is returned with a type chosen by its
 * extension. For HTML, the configured policy is parsed into directives and the nonce placeholders
 * in the body are replaced with fresh numbers. script-src and style-src then gain those nonces and
 * the page's hashes before the directives are joined back into a header.
 */
#include "context/page_server.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace brindal::context {

namespace {

constexpr std::string_view kScriptNoncePlaceholder = "__APP_SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__APP_STYLE_NONCE__";
constexpr std::string_view kSelfSource = "'self'";

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The path part of a request of the in-app origin, before the key rules.
std::string request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string_view path;
    if (uri.starts_with(kAppOrigin)) path = uri.substr(kAppOrigin.size());
    if (path.empty()) return "index.html";
    if (path.front() == '/') path.remove_prefix(1);
    return std::string(path);
}

std::string key_of(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    return "/" + std::string(path);
}

std::string_view content_type_for(std::string_view key) {
    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    // The first suffix that matches wins; .mjs files match .js first, which gives the same type.
    static constexpr std::array<Entry, 12> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& entry : kTypes)
        if (ends_with(key, entry.extension)) return entry.type;
    return "application/octet-stream";
}

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    size_t start = 0;
    // The <= bound yields a final piece after the last semicolon; empty pieces are skipped below.
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view piece = text::trim_unicode_white_space(policy.substr(start, end - start));
        start = end + 1;

        Directive directive;
        size_t pos = 0;
        while (pos <= piece.size()) {
            // Tokens are split at single spaces, and a run of spaces yields empty tokens that are
            // dropped.
            size_t blank = piece.find(' ', pos);
            if (blank == std::string_view::npos) blank = piece.size();
            std::string_view token = piece.substr(pos, blank - pos);
            pos = blank + 1;
            if (token.empty()) continue;
            if (directive.name.empty())
                directive.name = std::string(token);
            else
                directive.sources.emplace_back(token);
        }
        if (directive.name.empty()) continue;

        // A later directive of the same name replaces the earlier one in place.
        bool replaced = false;
        for (auto& existing : directives) {
            if (existing.name == directive.name) {
                existing = std::move(directive);
                replaced = true;
                break;
            }
        }
        if (!replaced) directives.push_back(std::move(directive));
    }
    return directives;
}

// Puts a fresh nonce in place of each occurrence, one at a time, and returns
// them in the order they went in.
std::vector<std::string> replace_with_nonces(std::string& page, std::string_view placeholder,
                                             const NonceSource& next_nonce) {
    std::vector<std::string> nonces;
    // The search resumes after the inserted nonce, so it is never scanned again; each nonce is the
    // decimal form of one value from next_nonce.
    for (size_t pos = page.find(placeholder); pos != std::string::npos; pos = page.find(placeholder, pos)) {
        std::string nonce = std::to_string(next_nonce());
        page.replace(pos, placeholder.size(), nonce);
        pos += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    return nonces;
}

void complete_directive(std::vector<Directive>& directives, std::string_view name,
                        const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
    // With neither nonces nor hashes, the directive stays exactly as configured.
    if (nonces.empty() && hashes.empty()) return;
    Directive* directive = nullptr;
    for (auto& existing : directives)
        if (existing.name == name) directive = &existing;
    // A directive the policy lacks is appended at the end of the list.
    if (!directive) directive = &directives.emplace_back(Directive{std::string(name), {}});

    bool has_self = false;
    for (const auto& source : directive->sources) has_self = has_self || source == kSelfSource;
    // 'self' is added once if absent, ahead of the new sources. Example: script-src
    // 'unsafe-inline' with nonce 42 and hash H becomes script-src 'unsafe-inline' 'self'
    // 'nonce-42' H.
    if (!has_self) directive->sources.emplace_back(kSelfSource);
    for (const auto& nonce : nonces) directive->sources.push_back("'nonce-" + nonce + "'");
    for (const auto& hash : hashes) directive->sources.push_back(hash);
}

std::string policy_header(const std::vector<Directive>& directives) {
    std::string header;
    for (const auto& directive : directives) {
        if (!header.empty()) header += "; ";
        header += directive.name;
        for (const auto& source : directive.sources) header += " " + source;
    }
    return header;
}

}  // namespace

PageResponse serve_app_request(const AssetTable& assets, std::string_view configured_policy,
                               std::string_view request_uri, const NonceSource& next_nonce) {
    const std::string path = request_path(request_uri);
    // Tried in this order; example: path about tries /about, /about.html, /about/index.html and
    // then /index.html.
    const std::array<std::string, 4> candidates{key_of(path), key_of(path + ".html"),
                                                key_of(path + "/index.html"), key_of("index.html")};
    std::string key;
    std::optional<std::string> bytes;
    for (const auto& candidate : candidates) {
        bytes = assets.asset_bytes(candidate);
        if (bytes) {
            key = candidate;
            break;
        }
    }

    PageResponse response;
    if (!bytes) {
        // When no candidate exists, not even /index.html, the reply has status 500, no content
        // type and an empty body.
        response.status = 500;
        return response;
    }
    response.status = 200;
    response.content_type = std::string(content_type_for(key));
    response.body = std::move(*bytes);
    // Non-HTML assets, and every asset when no policy is configured, go out with no policy header.
    if (!ends_with(key, ".html") || configured_policy.empty()) return response;

    std::vector<Directive> directives = parse_policy(configured_policy);
    std::vector<std::string> script_hashes;
    std::vector<std::string> style_hashes;
    for (auto& hash : assets.asset_page_hashes(key))
        (hash.kind == PageScriptHash::Kind::Script ? script_hashes : style_hashes)
            .push_back(std::move(hash.text));

    // Script placeholders are replaced before style ones, so script nonces take the earlier values
    // from next_nonce.
    auto script_nonces = replace_with_nonces(response.body, kScriptNoncePlaceholder, next_nonce);
    complete_directive(directives, "script-src", script_nonces, script_hashes);
    auto style_nonces = replace_with_nonces(response.body, kStyleNoncePlaceholder, next_nonce);
    complete_directive(directives, "style-src", style_nonces, style_hashes);

    response.content_security_policy = policy_header(directives);
    return response;
}

}  // namespace brindal::context
