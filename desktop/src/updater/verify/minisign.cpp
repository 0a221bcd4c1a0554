/*
 * Verifies minisign signatures. The public-key and signature files arrive as base64 of the whole
 * file; each is decoded, checked to be UTF-8 and split into lines, and its second line is decoded
 * again into an algorithm tag, an eight-byte key id and the key or signature. verify_minisign
 * parses both and requires matching key ids. It then checks the Ed25519 signature over the data,
 * or over the data's BLAKE2b-512 digest for the "ED" tag. Last, it checks the global signature
 * over the signature bytes followed by the trusted comment, and success comes only when both
 * checks pass.
 */
#include "updater/verify/minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/text.h"
#include "updater/verify/base64.h"

namespace brindal::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kKeyIdSize = 8;

struct PublicKey {
    std::array<unsigned char, kKeyIdSize> key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<unsigned char, kKeyIdSize> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

void ensure_sodium() {
    // sodium_init returns 1 when libsodium is already initialised, so calling this before each
    // verification costs little; a negative result ends the program instead of returning an error.
    if (sodium_init() < 0) fatal("libsodium could not be initialised");
}

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Example: "a\r\nb" gives "a" and "b"; "a\n" gives only "a", since the loop stops at the
        // end of the text; "a\n\nb" keeps the empty middle line.
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

Result<std::string> decode_text(std::string_view base64, std::string_view what) {
    auto decoded = decode_base64(base64);
    if (!decoded) return decoded;
    if (!text::is_valid_utf8(decoded.value()))
        return make_error("The " + std::string(what) + " is not UTF-8 text");
    return decoded;
}

Result<PublicKey> parse_public_key(std::string_view pubkey_base64) {
    auto text = decode_text(pubkey_base64, "public key");
    if (!text) return std::move(text).take_error();
    std::vector<std::string_view> lines = split_lines(text.value());
    if (lines.size() < 2) return make_error("The public key is incomplete");
    // Line one, the untrusted comment, is not checked here; line two is trimmed of surrounding
    // white space before the second decode.
    auto raw = decode_base64(text::trim_unicode_white_space(lines[1]));
    if (!raw) return make_error("The public key is malformed: " + raw.error());
    const std::string& bytes = raw.value();
    // 2 tag bytes, 8 id bytes and the 32-byte Ed25519 key make 42 bytes.
    if (bytes.size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES)
        return make_error("The public key is malformed");
    if (bytes.compare(0, 2, "Ed") != 0) return make_error(std::string(kUnexpectedAlgorithmText));
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes.data() + 2, kKeyIdSize);
    std::memcpy(key.key.data(), bytes.data() + 2 + kKeyIdSize, key.key.size());
    return key;
}

Result<Signature> parse_signature(std::string_view signature_base64) {
    auto text = decode_text(signature_base64, "signature");
    if (!text) return std::move(text).take_error();
    std::vector<std::string_view> lines = split_lines(text.value());
    if (lines.size() < 4) return make_error("The signature is incomplete");
    if (!lines[0].starts_with(kUntrustedPrefix)) return make_error("The signature has no untrusted comment");
    if (!lines[2].starts_with(kTrustedPrefix)) return make_error("The signature has no trusted comment");

    auto raw = decode_base64(text::trim_unicode_white_space(lines[1]));
    if (!raw) return make_error("The signature is malformed: " + raw.error());
    const std::string& bytes = raw.value();
    // 2 tag bytes, 8 id bytes and the 64-byte signature make 74 bytes.
    if (bytes.size() != 2 + kKeyIdSize + crypto_sign_BYTES) return make_error("The signature is malformed");
    Signature sig;
    // "ED" marks a signature over the BLAKE2b-512 digest of the data and "Ed" one over the data
    // itself; any other tag is rejected.
    if (bytes.compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (bytes.compare(0, 2, "Ed") != 0) {
        return make_error(std::string(kUnexpectedAlgorithmText));
    }
    std::memcpy(sig.key_id.data(), bytes.data() + 2, kKeyIdSize);
    std::memcpy(sig.signature.data(), bytes.data() + 2 + kKeyIdSize, sig.signature.size());

    // The comment is kept byte for byte after its prefix, with only a trailing "\r" already gone,
    // because the global signature covers these exact bytes.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

    auto global = decode_base64(text::trim_unicode_white_space(lines[3]));
    if (!global) return make_error("The global signature is malformed: " + global.error());
    if (global.value().size() != crypto_sign_BYTES) return make_error("The global signature is malformed");
    std::memcpy(sig.global_signature.data(), global.value().data(), crypto_sign_BYTES);
    return sig;
}

// crypto_generichash is BLAKE2b; with no key and crypto_generichash_BYTES_MAX (64) as the length,
// it gives the 512-bit digest.
std::array<unsigned char, crypto_generichash_BYTES_MAX> blake2b_512(std::string_view data) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace

Result<void> verify_minisign(std::string_view data, std::string_view signature_base64,
                             std::string_view pubkey_base64) {
    ensure_sodium();
    auto key = parse_public_key(pubkey_base64);
    if (!key) return std::move(key).take_error();
    auto sig = parse_signature(signature_base64);
    if (!sig) return std::move(sig).take_error();
    const PublicKey& pk = key.value();
    const Signature& s = sig.value();

    // Comparing ids first gives a distinct message for a signature made with another key, before
    // any signature is checked.
    if (pk.key_id != s.key_id) return make_error(std::string(kDifferentKeyText));

    int verified;
    if (s.prehashed) {
        auto digest = blake2b_512(data);
        verified =
            crypto_sign_verify_detached(s.signature.data(), digest.data(), digest.size(), pk.key.data());
    } else {
        verified = crypto_sign_verify_detached(s.signature.data(),
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), pk.key.data());
    }
    if (verified != 0) return make_error(std::string(kVerificationFailedText));

    // The signature bytes come first and the comment follows, so a comment changed after signing
    // fails here even when the data check passed.
    std::string signed_comment(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    signed_comment += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), pk.key.data()) != 0) {
        return make_error("The trusted comment's signature verification failed");
    }
    return success();
}

}  // namespace brindal::updater
