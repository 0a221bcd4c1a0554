/*
 * Builds fixtures for the context tests: asset tables of Brotli-compressed or raw bytes, the
 * quoted sha256 source token used in a policy header, and helpers that split such a header into
 * directives. AssetTable receives string_views, so the strings behind them must outlive every
 * table; storage() keeps them until the process exits.
 */
#include "support.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <deque>
#include <sstream>
#include <stdexcept>

namespace brindal::context::testing {

namespace {

// A deque, because emplace_back never moves existing elements, so earlier string_views (even into
// short inline strings) stay valid.
std::deque<std::string>& storage() {
    static std::deque<std::string> kept;
    return kept;
}

}  // namespace

std::string brotli(std::string_view text) {
    // size is passed as the buffer capacity, and BrotliEncoderCompress overwrites it with the
    // compressed length used by resize; 5 is the quality level.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli failed");
    out.resize(size);
    return out;
}

AssetTable fixture_table(const std::map<std::string, std::string>& pages,
                         std::map<std::string, std::vector<PageScriptHash>> page_hashes,
                         std::vector<PageScriptHash> global_hashes) {
    std::map<std::string, std::string_view> assets;
    for (const auto& [key, text] : pages) assets.emplace(key, storage().emplace_back(brotli(text)));
    return AssetTable(std::move(assets), std::move(global_hashes), std::move(page_hashes));
}

AssetTable raw_table(const std::map<std::string, std::string>& stored) {
    std::map<std::string, std::string_view> assets;
    for (const auto& [key, bytes] : stored) assets.emplace(key, storage().emplace_back(bytes));
    return AssetTable(std::move(assets), {}, {});
}

std::string sha256_source(std::string_view text) {
    // sodium_init returns 1 when it has already run, so calling it on every use only fails on a
    // real error.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The encoded length includes the terminating NUL, so std::string(encoded) stops at the end of
    // the base64 text.
    char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(encoded) + "'";
}

// Splits on ';' and uses each piece's first whitespace token as the name: "default-src 'self';
// img-src data:" gives {"default-src": ["'self'"], "img-src": ["data:"]}. A repeated name appends
// to the same list.
std::map<std::string, std::vector<std::string>> parse_header(std::string_view header) {
    std::map<std::string, std::vector<std::string>> directives;
    std::istringstream pieces{std::string(header)};
    std::string piece;
    while (std::getline(pieces, piece, ';')) {
        std::istringstream tokens(piece);
        std::string name;
        tokens >> name;
        auto& sources = directives[name];
        for (std::string source; tokens >> source;) sources.push_back(source);
    }
    return directives;
}

// Counts "; " separators plus one, so "a; b; c" gives 3 and an empty header gives 1; a ';' with no
// following space is not counted.
size_t directive_count(std::string_view header) {
    size_t count = 1;
    for (size_t pos = header.find("; "); pos != std::string_view::npos; pos = header.find("; ", pos + 2))
        ++count;
    return count;
}

}  // namespace brindal::context::testing
