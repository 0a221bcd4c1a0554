// Verification of minisign signatures with libsodium. Pure; any thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace brindal::updater {

inline constexpr std::string_view kDifferentKeyText =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailedText = "The signature verification failed";
inline constexpr std::string_view kUnexpectedAlgorithmText = "Unexpected signature algorithm";

// Checks `data` against a minisign signature file with a minisign public-key
// file, both given as the base64 text of the whole file. Accepts "Ed"
// (Ed25519 over the data) and "ED" (over its BLAKE2b-512 digest) and checks
// the global signature over the signature and its trusted comment.
Result<void> verify_minisign(std::string_view data, std::string_view signature_base64,
                             std::string_view pubkey_base64);

}  // namespace brindal::updater
