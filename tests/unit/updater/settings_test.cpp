/*
 * Unit tests for reading the updater settings from JSON. parse_updater_settings returns a result
 * holding either the settings or an error text. Updater::make then refuses settings it cannot run
 * with.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "updater/updater.h"

namespace brindal::updater {
namespace {

using nlohmann::json;

// An extra platform section is accepted and ignored here, and headers default to empty when the
// object has none.
TEST(UpdaterSettingsTest, ReadsTheCompiledInShape) {
    auto settings = parse_updater_settings(json::parse(R"({
        "endpoints": ["https://brindal.ai/download/latest.json"],
        "pubkey": "cHVia2V5",
        "windows": {"installMode": "passive"}})"));
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_EQ(settings.value().endpoints,
              (std::vector<std::string>{"https://brindal.ai/download/latest.json"}));
    EXPECT_EQ(settings.value().pubkey, "cHVia2V5");
    EXPECT_TRUE(settings.value().headers.empty());
}

TEST(UpdaterSettingsTest, RefusesWhatTheUpdaterCannotUse) {
    struct Case {
        const char* settings;
        std::string error;  // empty: any text
    };
    // Any endpoint scheme other than https gives kInsecureEndpointText, even when an earlier
    // endpoint is https. Wrong JSON types, a missing pubkey and a top-level array fail with some
    // other message.
    const Case cases[] = {
        {R"({"endpoints": ["http://brindal.ai/latest.json"], "pubkey": "k"})",
         std::string(kInsecureEndpointText)},
        {R"({"endpoints": ["https://brindal.ai/a", "ftp://brindal.ai/b"], "pubkey": "k"})",
         std::string(kInsecureEndpointText)},
        {R"({"endpoints": ["not a url"], "pubkey": "k"})", ""},
        {R"({"endpoints": [7], "pubkey": "k"})", ""},
        {R"({"endpoints": "https://brindal.ai/a", "pubkey": "k"})", ""},
        {R"({"endpoints": ["https://brindal.ai/a"]})", ""},
        {R"({"endpoints": ["https://brindal.ai/a"], "pubkey": 1})", ""},
        {R"([])", ""},
    };
    for (const Case& c : cases) {
        auto settings = parse_updater_settings(json::parse(c.settings));
        ASSERT_FALSE(settings.ok()) << c.settings;
        if (!c.error.empty()) {
            EXPECT_EQ(settings.error(), c.error) << c.settings;
        }
    }
}

// An object without endpoints still parses, so the empty endpoint list is caught only when
// Updater::make builds the updater.
TEST(UpdaterMake, NeedsAnEndpoint) {
    auto settings = parse_updater_settings(json::parse(R"({"pubkey": "k"})"));
    ASSERT_TRUE(settings.ok());
    auto updater = Updater::make(settings.value(), parse_version("0.2.0").value(), BundleType::Deb,
                                 "/usr/bin/brindal-desktop");
    ASSERT_FALSE(updater.ok());
    EXPECT_EQ(updater.error(), "Updater does not have any endpoints set.");
}

}  // namespace
}  // namespace brindal::updater
