// The feed rules over a list of endpoints: which answer ends the search and
// which failure is reported. Pure; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/bundle_type.h"
#include "base/result.h"
#include "updater/format/release.h"
#include "updater/format/semver.h"

namespace brindal::updater {

inline constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";

// One endpoint's answer to the feed request.
struct EndpointAnswer {
    enum class Kind {
        EndCheck,     // the endpoint could not be used at all (its URL): the check fails with `text`
        Failed,       // no response, or the body could not be read: `text` is remembered
        NoContent,    // 204
        Body,         // another 2xx; `text` is the body
        OtherStatus,  // anything else
    };
    Kind kind = Kind::OtherStatus;
    std::string text;
};

// Asks endpoint i (0-based) for its answer; called in order, only as far as needed.
using AskEndpoint = std::function<EndpointAnswer(size_t index)>;

// The release document, nothing (204), or the failure: the one remembered
// last, else "Could not fetch a valid release JSON from the remote".
Result<std::optional<ReleaseDocument>> find_release(size_t endpoint_count, const AskEndpoint& ask);

struct FeedVerdict {
    PlatformEntry entry;
    bool is_newer = false;
};

// Chooses this platform's entry (for every document, newer or not) and
// tells whether the release is newer than `current`.
Result<FeedVerdict> judge_release(const ReleaseDocument& release, const Version& current, BundleType bundle);

}  // namespace brindal::updater
