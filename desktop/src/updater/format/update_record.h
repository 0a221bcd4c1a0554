// What a check found and what the download and the install need of it. Pure data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "updater/net/http.h"

namespace brindal::updater {

// The largest update file downloaded, which is kept in memory whole: far
// above any package (ours are a few MiB), far below what a desktop has.
inline constexpr uint64_t kMaxDownloadBytes = uint64_t{512} << 20;

struct UpdateRecord {
    std::string version;          // the release's version, canonical ("0.3.0", no leading "v")
    std::string current_version;  // the running version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339 text as published
    std::string download_url;
    std::string signature;  // base64 text of the minisign signature file
    HeaderList headers;     // the settings' request headers, sent with the download
    TransferLimits limits;  // the settings' limits, for the download
    uint64_t max_download_bytes = kMaxDownloadBytes;
    std::string pubkey;           // base64 text of the minisign public-key file
    std::string executable_path;  // the file an AppImage install replaces
};

}  // namespace brindal::updater
