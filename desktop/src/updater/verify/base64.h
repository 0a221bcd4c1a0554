// Strict standard base64 (RFC 4648 alphabet, "=" padding required). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::updater {

// Decodes `text`; no white space, a length that is a multiple of four,
// padding only at the end and no stray bits in the last symbol.
Result<std::string> decode_base64(std::string_view text);

}  // namespace brindal::updater
