// Answers requests of the in-app origin from the asset table. Pure apart
// from the random nonces; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context/assets.h"

namespace brindal::context {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct PageResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // header value
};

// A source of fresh 64-bit nonces (the OS random source in the program).
using NonceSource = std::function<uint64_t()>;

PageResponse serve_app_request(const AssetTable& assets, std::string_view configured_policy,
                               std::string_view request_uri, const NonceSource& next_nonce);

}  // namespace brindal::context
