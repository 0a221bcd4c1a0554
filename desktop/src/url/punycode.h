// Punycode (RFC 3492) decoding of one label. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal::url {

// Decodes the part of an A-label after "xn--" into UTF-8; nullopt when it is
// not valid Punycode. Insertion makes this quadratic in the label's length, so
// callers bound the length first.
std::optional<std::string> punycode_decode(std::string_view input);

}  // namespace brindal::url
