/*
 * Walks the endpoints in order until one gives a usable answer, then judges the release it found
 * against the running version and bundle kind.
 */
#include "updater/format/feed.h"

namespace brindal::updater {

Result<std::optional<ReleaseDocument>> find_release(size_t endpoint_count, const AskEndpoint& ask) {
    std::optional<std::string> remembered;
    for (size_t i = 0; i < endpoint_count; ++i) {
        EndpointAnswer answer = ask(i);
        switch (answer.kind) {
            case EndpointAnswer::Kind::EndCheck:
                return make_error(std::move(answer.text));
            case EndpointAnswer::Kind::Failed:
                // A failure does not end the search, and only the last failure's text is kept.
                // Answers Failed "timeout" then OtherStatus give the error "timeout"; zero
                // endpoints give kNoReleaseText.
                remembered = std::move(answer.text);
                break;
            case EndpointAnswer::Kind::NoContent:
                return std::optional<ReleaseDocument>{};
            case EndpointAnswer::Kind::Body: {
                auto release = parse_release_document(answer.text);
                if (release) return std::optional<ReleaseDocument>{std::move(release.value())};
                // A body that does not parse as a release document is remembered like a failure,
                // and the next endpoint is asked.
                remembered = release.error();
                break;
            }
            case EndpointAnswer::Kind::OtherStatus:
                break;
        }
    }
    return make_error(remembered.value_or(std::string(kNoReleaseText)));
}

Result<FeedVerdict> judge_release(const ReleaseDocument& release, const Version& current, BundleType bundle) {
    auto entry = choose_platform(release, bundle);
    if (!entry) return std::move(entry).take_error();
    // The platform entry is chosen before the versions are compared, so a missing entry fails even
    // for an older release; an equal version is not newer.
    return FeedVerdict{std::move(entry.value()), compare_versions(release.version, current) > 0};
}

}  // namespace brindal::updater
