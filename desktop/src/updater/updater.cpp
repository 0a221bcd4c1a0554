/*
 * Runs one update check against the configured feed endpoints and turns a newer release into an
 * update record. check wraps check_feed so that any exception becomes an error result, then
 * returns freed heap to the system. check_feed gives find_release a callback that, for endpoint
 * index i, fills that endpoint's placeholders, parses the URL and asks it through ask_endpoint.
 * The release found is judged against the current version and bundle, and only a newer one yields
 * a record, which carries the settings the download needs.
 */
#include "updater/updater.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/text.h"
#include "updater/format/endpoint.h"
#include "updater/format/feed.h"
#include "updater/net/absolute_url.h"
#include "updater/net/user_agent.h"

namespace brindal::updater {

namespace {

// One endpoint's answer to a GET with the feed's headers.
EndpointAnswer ask_endpoint(const std::string& url, const HeaderList& headers, const TransferLimits& limits,
                            std::chrono::milliseconds feed_limit) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.limits = limits;
    // The feed request gets its own total time limit in place of the shared one; the other limits
    // are kept.
    request.limits.total = feed_limit;
    // An Accept header from the settings wins; JSON is asked for only when none is given.
    if (!find_header(headers, "Accept")) request.headers.emplace_back("Accept", "application/json");
    request.user_agent = updater_user_agent();

    std::string body;
    bool too_large = false;
    bool wanted = false;
    auto head = http_get(
        request,
        [&](const ResponseHead& h) {
            // Only a 2xx status other than 204 has a body worth reading; any other status answers
            // Stop so the body is not taken.
            wanted = h.status >= 200 && h.status <= 299 && h.status != 204;
            return wanted ? BodyAction::Continue : BodyAction::Stop;
        },
        [&](std::string_view chunk) {
            // The size is checked before appending, so the body never passes the limit; with 8
            // MiB, a 1 MiB chunk on top of 7.5 MiB already held stops the read and marks it too
            // large.
            if (body.size() + chunk.size() > kMaxReleaseDocumentSize) {
                too_large = true;
                return BodyAction::Stop;
            }
            body.append(chunk);
            return BodyAction::Continue;
        });
    if (!head) return {EndpointAnswer::Kind::Failed, head.error()};
    if (too_large) {
        return {EndpointAnswer::Kind::Failed,
                "the release JSON is larger than " + std::to_string(kMaxReleaseDocumentSize >> 20) + " MiB"};
    }
    uint16_t status = head.value().status;
    if (status == 204) return {EndpointAnswer::Kind::NoContent, {}};
    if (status >= 200 && status <= 299) return {EndpointAnswer::Kind::Body, std::move(body)};
    // Statuses outside 2xx come back as OtherStatus without text; how they are treated is up to
    // find_release.
    return {EndpointAnswer::Kind::OtherStatus, {}};
}

}  // namespace

Result<Updater> Updater::make(UpdaterSettings settings, Version current, BundleType bundle,
                              std::string executable_path) {
    if (settings.endpoints.empty()) return make_error(std::string(kNoEndpointsText));
    Updater updater;
    updater.m_executable_path = std::move(executable_path);
    updater.m_settings = std::move(settings);
    updater.m_current = std::move(current);
    updater.m_bundle = bundle;
    return updater;
}

Result<std::optional<UpdateRecord>> Updater::check() const {
    // A placeholder; each path through the try below overwrites it.
    Result<std::optional<UpdateRecord>> result = make_error("");
    try {
        result = check_feed();
    } catch (...) {
        result = current_exception_error();
    }
    // The body and the JSON reader's tree of it are freed by now, but glibc
    // keeps what they took in its arenas, and checks come hours apart.
    malloc_trim(0);
    return result;
}

Result<std::optional<UpdateRecord>> Updater::check_feed() const {
    const std::string current_text = m_current.to_string();
    auto release = find_release(m_settings.endpoints.size(), [&](size_t i) -> EndpointAnswer {
        auto url = parse_absolute_url(fill_endpoint(m_settings.endpoints[i], current_text, m_bundle));
        // Filling the placeholders can produce text that is not a valid URL, and that case carries
        // the parser's message out as EndCheck.
        if (!url) return {EndpointAnswer::Kind::EndCheck, url.error()};
        return ask_endpoint(url.value().href, m_settings.headers, m_settings.limits, m_settings.feed_limit);
    });
    if (!release) return std::move(release).take_error();
    // No release from any endpoint means no update rather than an error.
    if (!release.value()) return std::optional<UpdateRecord>{};

    ReleaseDocument& doc = *release.value();
    auto verdict = judge_release(doc, m_current, m_bundle);
    if (!verdict) return std::move(verdict).take_error();
    if (!verdict.value().is_newer) return std::optional<UpdateRecord>{};

    UpdateRecord record;
    record.version = doc.version.to_string();
    record.current_version = current_text;
    record.notes = std::move(doc.notes);
    record.pub_date = std::move(doc.pub_date);
    record.download_url = std::move(verdict.value().entry.url);
    record.signature = std::move(verdict.value().entry.signature);
    // The record takes copies of the headers, limits, key and path so the download can run from it
    // alone.
    record.headers = m_settings.headers;
    record.limits = m_settings.limits;
    record.max_download_bytes = m_settings.max_download_bytes;
    record.pubkey = m_settings.pubkey;
    record.executable_path = m_executable_path;
    return std::optional<UpdateRecord>{std::move(record)};
}

}  // namespace brindal::updater
