/*
 * Encodes bytes as padded standard base64 with libsodium. The buffer is sized by sodium's length
 * macro, which counts a terminating NUL that is cut off after encoding.
 */
#include "support/base64.h"

#include <sodium.h>

namespace brindal::testing {

std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace brindal::testing
