/*
 * Parses text as a base-less URL, keeping its serialised href and scheme, or passing on the
 * parser's error.
 */
#include "updater/net/absolute_url.h"

#include "url/url.h"

namespace brindal::updater {

Result<AbsoluteUrl> parse_absolute_url(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) return std::move(parsed).take_error();
    return AbsoluteUrl{parsed.value().href(), parsed.value().scheme()};
}

}  // namespace brindal::updater
