// The updater plugin: reads the compiled-in updater settings while the
// application is built. Main thread (the build); the settings it registers
// are read-only afterwards and may be read from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app/app.h"
#include "updater/updater.h"

namespace brindal::updates {

// Managed state registered by the plugin when it starts.
struct UpdaterPluginSettings {
    updater::UpdaterSettings settings;
};

// The updater's entry of the configuration's plugin settings; an absent
// entry, a malformed one or an endpoint that is not https fails.
Result<updater::UpdaterSettings> read_updater_plugin_settings(
    const std::map<std::string, nlohmann::ordered_json>& plugin_settings);

// Named "updater". Its start fails, and with it the build, when the settings
// cannot be read or an endpoint does not use https.
std::shared_ptr<platform::Plugin> updater_plugin();

}  // namespace brindal::updates
