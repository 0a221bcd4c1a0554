// Parses arbitrary bytes as a URL, alone and against a few bases; whatever
// parses must serialize to an href that parses back to the same href.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace {

using brindal::url::Url;

const std::vector<Url>& bases() {
    // A function-local static parses the bases once per fuzzing process instead of once per input.
    static const std::vector<Url> parsed = [] {
        std::vector<Url> out;
        for (const char* text : {"http://example.org/foo/bar?q#f", "file:///C:/dir/file", "file://host/a/b",
                                 "sc://h:1/p/q", "sc:opaque?q", "web+demo:/.//not-a-host/", "about:blank"}) {
            out.push_back(Url::parse(text).value());
        }
        return out;
    }();
    return parsed;
}

// An href must parse again to the identical href, and every component view must be computable
// without stopping the process.
void check(const Url& url) {
    std::string href = url.href();
    auto again = Url::parse(href);
    if (!again.ok() || again.value().href() != href) std::abort();
    // Every view must be computable.
    std::string views = url.protocol() + url.username() + url.password() + url.host() + url.hostname() +
                        url.port() + url.pathname() + url.search() + url.hash() + url.origin();
    if (views.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Each input is parsed alone and then against each of the seven bases, eight parses in all.
    auto alone = Url::parse(input);
    if (alone.ok()) check(alone.value());
    for (const Url& base : bases()) {
        auto relative = Url::parse(input, &base);
        if (relative.ok()) check(relative.value());
    }
    // A successful ASCII form fed back in must come out unchanged; the call with true is only run,
    // and its result is not checked.
    auto ascii = brindal::url::domain_to_ascii(input, false);
    if (ascii.ok()) {
        auto again = brindal::url::domain_to_ascii(ascii.value(), false);
        if (!again.ok() || again.value() != ascii.value()) std::abort();
    }
    (void)brindal::url::domain_to_ascii(input, true);
    return 0;
}
