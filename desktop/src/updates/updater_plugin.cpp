/*
 * Provides the updater plugin. Its start reads the updater entry from the configuration's plugin
 * settings and registers the parsed result as managed UpdaterPluginSettings state. A failed read
 * is returned from start instead, and nothing is registered.
 */
#include "updates/updater_plugin.h"

#include "context/app_context.h"

namespace brindal::updates {

namespace {

class UpdaterPlugin final : public platform::Plugin {
public:
    std::string_view name() const override { return "updater"; }

    Result<void> start(const platform::App& app) override {
        auto settings = read_updater_plugin_settings(app.context().config.plugin_settings);
        // An absent or unparseable entry stops start here, before app.manage is reached.
        if (!settings) return std::move(settings).take_error();
        app.manage(
            std::make_shared<UpdaterPluginSettings>(UpdaterPluginSettings{std::move(settings).value()}));
        return success();
    }
};

}  // namespace

Result<updater::UpdaterSettings> read_updater_plugin_settings(
    const std::map<std::string, nlohmann::ordered_json>& plugin_settings) {
    // Only the "updater" key is consulted; other plugins' entries are ignored.
    auto entry = plugin_settings.find("updater");
    if (entry == plugin_settings.end()) return make_error("the configuration has no updater settings");
    // The configuration keeps its objects in key order; the reader takes plain JSON.
    return updater::parse_updater_settings(nlohmann::json::parse(entry->second.dump()));
}

std::shared_ptr<platform::Plugin> updater_plugin() {
    return std::make_shared<UpdaterPlugin>();
}

}  // namespace brindal::updates
