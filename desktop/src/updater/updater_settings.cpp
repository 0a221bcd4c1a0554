/*
 * Turns the plugin's JSON settings into UpdaterSettings. Every endpoint must parse as an absolute
 * https URL and is stored in its normalised href form, and a string pubkey is required. Only these
 * two fields are read; the others keep their defaults.
 */
#include "updater/updater_settings.h"

#include <nlohmann/json.hpp>

#include "updater/net/absolute_url.h"

namespace brindal::updater {

Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& plugin_settings) {
    if (!plugin_settings.is_object()) return make_error("invalid updater settings: expected an object");
    UpdaterSettings settings;

    auto endpoints = plugin_settings.find("endpoints");
    // A missing or null `endpoints` leaves the list empty; Updater::make is where an empty list is
    // rejected.
    if (endpoints != plugin_settings.end() && !endpoints->is_null()) {
        if (!endpoints->is_array()) return make_error("invalid updater settings: `endpoints` is not a list");
        for (const auto& endpoint : *endpoints) {
            if (!endpoint.is_string())
                return make_error("invalid updater settings: an endpoint is not a string");
            auto url = parse_absolute_url(endpoint.get_ref<const std::string&>());
            if (!url) return make_error("invalid updater endpoint: " + url.error());
            if (url.value().scheme != "https") return make_error(std::string(kInsecureEndpointText));
            settings.endpoints.push_back(std::move(url.value().href));
        }
    }

    auto pubkey = plugin_settings.find("pubkey");
    if (pubkey == plugin_settings.end())
        return make_error("invalid updater settings: missing field `pubkey`");
    if (!pubkey->is_string()) return make_error("invalid updater settings: `pubkey` is not a string");
    settings.pubkey = pubkey->get<std::string>();
    return settings;
}

}  // namespace brindal::updater
