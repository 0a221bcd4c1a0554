// Punycode (RFC 3492) of one label. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal::url {

// Decodes the part of an A-label after "xn--" into UTF-8; nullopt when it is
// not valid Punycode. Insertion makes this quadratic in the label's length, so
// callers bound the length first.
std::optional<std::string> punycode_decode(std::string_view input);

// Encodes a UTF-8 label into the part of its A-label after "xn--"; nullopt
// when it is not valid UTF-8 or a delta overflows.
std::optional<std::string> punycode_encode(std::string_view utf8);

}  // namespace brindal::url
