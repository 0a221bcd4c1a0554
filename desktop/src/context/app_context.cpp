/*
 * Assembles the application context from compiled-in constants and build configuration: product
 * metadata, a content security policy and updater settings derived from the service host, a
 * package record parsed from the version text, the embedded window icon and the command authority.
 * generated_context is the entry point that the helpers in the anonymous namespace feed.
 * app_package reads the finished config, so the config must be filled in before it runs.
 */
#include "context/app_context.h"

#include "base/build_config.h"
#include "base/fatal.h"
#include "context/window_icon.h"

namespace brindal::context {

namespace {

constexpr std::string_view kProductName = "Brindal";
constexpr std::string_view kIdentifier = "com.pellatov.brindal";
constexpr std::string_view kAuthors = "Pellatov AI";
constexpr std::string_view kDescription = "Brindal for the desktop";
constexpr std::string_view kPackageName = "brindal-desktop";

std::string content_security_policy(std::string_view host) {
    const std::string service(host);
    return "default-src 'none'; connect-src https://" + service + " https://www." + service +
           "; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; form-action "
           "'none'; "
           "base-uri 'none'";
}

nlohmann::ordered_json updater_settings(std::string_view host, std::string_view pubkey) {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    // A single update endpoint: latest.json under the download path of the service host.
    settings["endpoints"] =
        nlohmann::ordered_json::array({"https://" + std::string(host) + "/download/latest.json"});
    settings["pubkey"] = std::string(pubkey);
    settings["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
    return settings;
}

AppConfig app_config() {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.version = std::string(build_config::kVersion);
    config.identifier = std::string(kIdentifier);
    config.content_security_policy = content_security_policy(build_config::kServiceHost);
    config.frontend_folder = "../shell";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.package_release = "1";
    config.macos_minimum_system_version = "10.13";
    config.ios_minimum_system_version = "14.0";
    config.android_min_sdk = 24;
    config.dmg_window_width = 660;
    config.dmg_window_height = 400;
    config.dmg_app_position = {180, 170};
    config.dmg_applications_folder_position = {480, 170};
    config.plugin_settings.emplace(
        "updater", updater_settings(build_config::kServiceHost, build_config::kUpdaterPubkey));
    return config;
}

AppPackage app_package(const AppConfig& config) {
    auto version = updater::parse_version(config.version);
    // The dereference below relies on fatal not returning when the version does not parse.
    if (!version) fatal("the configured version is not a semantic version: " + config.version);
    return AppPackage{config.product_name, std::move(*version), std::string(kAuthors),
                      std::string(kDescription), std::string(kPackageName)};
}

}  // namespace

AppContext generated_context(AssetTable assets) {
    AppContext context;
    context.config = app_config();
    context.assets = std::move(assets);
    // Must follow the config assignment, since app_package parses context.config.version.
    context.package = app_package(context.config);
    context.default_window_icon =
        RawImage{{WINDOW_ICON_RGBA.begin(), WINDOW_ICON_RGBA.end()}, kWindowIconSize, kWindowIconSize};
    context.authority = build_command_authority();
    return context;
}

}  // namespace brindal::context
