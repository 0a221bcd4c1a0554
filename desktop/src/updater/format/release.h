// The release document of the update feed and this platform's entry in it. Pure; any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bundle_type.h"
#include "base/result.h"
#include "updater/format/semver.h"

namespace brindal::updater {

inline constexpr std::string_view kNoUrlText = "the `url` field was not set on the updater response";
inline constexpr std::string_view kNoSignatureText =
    "the `signature` field was not set on the updater response";

// No real feed is nested more than a few levels; a deeper body is refused
// before the JSON reader builds a tree of it.
inline constexpr size_t kMaxReleaseDocumentDepth = 32;

struct PlatformEntry {
    std::string url;  // serialised absolute URL
    std::string signature;
};

struct ReleaseDocument {
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The "platforms" object, or, without one, the top-level entry.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<PlatformEntry> everywhere;
};

// Reads a release document; the error says why the body is not one.
Result<ReleaseDocument> parse_release_document(std::string_view body);

// The platform keys tried, in order: "linux-x86_64-<kind>" when the kind is
// known, then "linux-x86_64".
std::vector<std::string> platform_keys(BundleType bundle);

// ["a", "b"]
std::string format_key_list(const std::vector<std::string>& keys);

// The first matching "platforms" member, or the top-level entry without "platforms".
Result<PlatformEntry> choose_platform(const ReleaseDocument& release, BundleType bundle);

}  // namespace brindal::updater
