#include "updates/updater_plugin.h"

#include <gtest/gtest.h>

#include "base/build_config.h"
#include "context/app_context.h"

namespace brindal::updates {
namespace {

TEST(UpdaterPlugin, ReadsTheCompiledInSettings) {
    auto context = context::generated_context(context::AssetTable{});
    auto settings = read_updater_plugin_settings(context.config.plugin_settings);
    ASSERT_TRUE(settings.ok()) << settings.error();
    EXPECT_EQ(std::vector<std::string>{"https://" + std::string(build_config::kServiceHost) +
                                       "/download/latest.json"},
              settings.value().endpoints);
    EXPECT_EQ(build_config::kUpdaterPubkey, settings.value().pubkey);
}

TEST(UpdaterPlugin, RefusesAnEndpointThatIsNotHttps) {
    std::map<std::string, nlohmann::ordered_json> plugin_settings;
    plugin_settings["updater"] = {{"endpoints", {"http://brindal.ai/download/latest.json"}},
                                  {"pubkey", "a2V5"}};
    auto settings = read_updater_plugin_settings(plugin_settings);
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ("The configured updater endpoint must use a secure protocol like `https`.", settings.error());
}

TEST(UpdaterPlugin, RefusesAConfigurationWithoutUpdaterSettings) {
    EXPECT_FALSE(read_updater_plugin_settings({}).ok());
}

}  // namespace
}  // namespace brindal::updates
