// The updater plugin's settings: endpoints, public key and limits. Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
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

}  // namespace brindal::updater
