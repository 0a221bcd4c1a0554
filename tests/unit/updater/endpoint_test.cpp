/*
 * Checks that fill_endpoint replaces the four update placeholders in an endpoint URL, and that
 * encode_version_for_url percent-encodes the version it inserts.
 */
#include "updater/format/endpoint.h"

#include <gtest/gtest.h>

namespace brindal::updater {
namespace {

TEST(Endpoint, PlaceholdersAreFilledInBothSpellings) {
    struct Case {
        const char* endpoint;
        const char* version;
        BundleType bundle;
        const char* filled;
    };
    // Each placeholder is recognised both raw and with its braces percent-encoded as
    // %7B%7B…%7D%7D. Repeated placeholders are all replaced, and BundleType::Unknown fills in as
    // "unknown". The version goes in encoded, so "0.2.0+build.7" becomes "0.2.0%2Bbuild.7".
    const Case cases[] = {
        {"https://brindal.ai/download/latest.json", "0.2.0", BundleType::Deb,
         "https://brindal.ai/download/latest.json"},
        {"https://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", "0.2.0", BundleType::Deb,
         "https://h/linux/x86_64/0.2.0?k=deb"},
        {"https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/%7B%7Bbundle_type%7D%7D",
         "1.0.0-rc.1", BundleType::AppImage, "https://h/linux-x86_64/1.0.0-rc.1/appimage"},
        {"https://h/{{bundle_type}}", "0.2.0", BundleType::Unknown, "https://h/unknown"},
        {"https://h/{{bundle_type}}/{{bundle_type}}", "0.2.0", BundleType::Rpm, "https://h/rpm/rpm"},
        {"https://h/{{current_version}}", "0.2.0+build.7", BundleType::Deb, "https://h/0.2.0%2Bbuild.7"},
        // Other brace texts are left alone.
        {"https://h/{{version}}/{target}", "0.2.0", BundleType::Deb, "https://h/{{version}}/{target}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_endpoint(c.endpoint, c.version, c.bundle), c.filled) << c.endpoint;
    }
}

TEST(Endpoint, VersionEncodingCoversControlsPlusAndNonAscii) {
    EXPECT_EQ(encode_version_for_url("1.0.0-a.b+c"), "1.0.0-a.b%2Bc");
    // Control bytes 0x01, 0x1F and 0x7F are encoded with upper-case hex, and each non-ASCII byte
    // is encoded on its own. Space, '/', '?', '#' and '%' pass through unchanged, so "%" followed
    // by "%C3" reads "%%C3".
    EXPECT_EQ(encode_version_for_url("a\x01\x1f\x7f b/?#%\xc3\xa9"), "a%01%1F%7F b/?#%%C3%A9");
}

}  // namespace
}  // namespace brindal::updater
