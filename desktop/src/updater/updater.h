// The updater: settings, the feed check and its update record. Any thread
// but the GUI thread (check() blocks on the network); one Updater per check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/bundle_type.h"
#include "base/result.h"
#include "updater/format/semver.h"
#include "updater/format/update_record.h"
#include "updater/net/http.h"

namespace brindal::updater {

inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The largest feed body read; a release document is a few kilobytes.
inline constexpr size_t kMaxReleaseDocumentSize = 8 * 1024 * 1024;

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // serialised URLs, placeholders possibly percent-encoded
    std::string pubkey;                  // base64 text of a minisign public-key file
    HeaderList headers;                  // extra request headers; none come from the plugin settings
    TransferLimits limits;               // for the feed and the download; the program keeps the defaults
    uint64_t max_download_bytes = kMaxDownloadBytes;
    // The whole feed request: a release document is small, and a check that
    // never ends keeps every later one out.
    std::chrono::milliseconds feed_limit{5 * 60'000};
};

// Reads the updater plugin's settings object {"endpoints": [...], "pubkey":
// "...", "windows": {...}}; every endpoint must parse as a URL and use https.
Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& plugin_settings);

class Updater {
public:
    // Fails with "Updater does not have any endpoints set." for an empty list.
    // `executable_path`: the file an AppImage install replaces.
    static Result<Updater> make(UpdaterSettings settings, Version current, BundleType bundle,
                                std::string executable_path);

    // The feed check: an update record for a newer release, nothing when
    // there is no update, or the failure's text. No exception leaves it.
    Result<std::optional<UpdateRecord>> check() const;

private:
    Updater() = default;
    Result<std::optional<UpdateRecord>> check_feed() const;

    UpdaterSettings m_settings;
    Version m_current;
    BundleType m_bundle = BundleType::Unknown;
    std::string m_executable_path;
};

}  // namespace brindal::updater
