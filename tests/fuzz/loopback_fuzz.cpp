// Feeds arbitrary bytes to the callback request parser and the query decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "loopback/callback_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string decoded = brindal::loopback::decode_query_component(input);
    // Every input byte gives at most one U+FFFD, and the result is always text.
    if (decoded.size() > 3 * input.size() || !brindal::text::is_valid_utf8(decoded)) std::abort();

    if (auto reply = brindal::loopback::parse_callback_request(input)) {
        if (reply->token.empty() || reply->state.empty()) std::abort();
        if (!brindal::text::is_valid_utf8(reply->token) || !brindal::text::is_valid_utf8(reply->state))
            std::abort();
        if (input.find("/callback?") == std::string_view::npos) std::abort();
    }
    return 0;
}
