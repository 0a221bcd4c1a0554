// What a check found and what the download and the install need of it. Pure data; any thread.
#pragma once

#include <optional>
#include <string>

#include "updater/net/http.h"

namespace brindal::updater {

struct UpdateRecord {
    std::string version;          // the release's version, canonical ("0.3.0", no leading "v")
    std::string current_version;  // the running version
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339 text as published
    std::string download_url;
    std::string signature;        // base64 text of the minisign signature file
    HeaderList headers;           // the settings' request headers, sent with the download
    TransferLimits limits;        // the settings' limits, for the download
    std::string pubkey;           // base64 text of the minisign public-key file
    std::string executable_path;  // the file an AppImage install replaces
};

}  // namespace brindal::updater
