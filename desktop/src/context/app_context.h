// The compiled-in application context. Built once on the context thread,
// read-only afterwards; any thread may read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/assets.h"
#include "context/command_authority.h"
#include "updater/format/semver.h"

namespace brindal::context {

struct RawImage {
    std::vector<uint8_t> rgba;  // 8 bits a channel, rows top to bottom
    uint32_t width = 0;
    uint32_t height = 0;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string content_security_policy;
    std::string frontend_folder;
    std::vector<std::string> bundle_icons;
    // Packaging values, read by nothing at run time.
    std::string package_release;
    std::string macos_minimum_system_version;
    std::string ios_minimum_system_version;
    uint32_t android_min_sdk = 0;
    uint32_t dmg_window_width = 0;
    uint32_t dmg_window_height = 0;
    std::pair<int32_t, int32_t> dmg_app_position;
    std::pair<int32_t, int32_t> dmg_applications_folder_position;
    std::map<std::string, nlohmann::ordered_json> plugin_settings;
};

struct AppPackage {
    std::string name;
    updater::Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    AssetTable assets;
    RawImage default_window_icon;
    AppPackage package;
    CommandAuthority authority;
};

// Builds the context; a version text that does not parse is fatal.
AppContext generated_context(AssetTable assets);

}  // namespace brindal::context
