/*
 * Builds a GET from an update record and streams the body through http_get's head and chunk
 * callbacks into a ByteBuffer. The head callback decides whether a body is wanted and reserves
 * room from Content-Length; the chunk callback enforces both caps, reports progress and stores the
 * chunk. Because a Stop from either callback ends http_get without an error, the callbacks leave
 * their verdict in local flags that are checked afterwards. download_and_verify adds the signature
 * check and turns any exception into an error.
 */
#include "updater/net/download.h"

#include "updater/net/http.h"
#include "updater/net/progress.h"
#include "updater/net/status_text.h"
#include "updater/net/user_agent.h"
#include "updater/verify/minisign.h"

namespace brindal::updater {

namespace {

std::string size_text(uint64_t bytes) {
    // Whole mebibytes read as MiB: 536870912 gives "512 MiB", while 1000 gives "1000 bytes".
    if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string download_status_failure_text(uint16_t status) {
    return "Download request failed with status: " + status_text(status);
}

std::string download_too_large_text(uint64_t max_bytes) {
    return "the update file is larger than " + size_text(max_bytes);
}

Result<ByteBuffer> download_update_bytes(const UpdateRecord& record, const ProgressFn& on_chunk) {
    HttpRequest request;
    request.url = record.download_url;
    request.headers = record.headers;
    request.limits = record.limits;
    if (!find_header(request.headers, "Accept"))
        request.headers.emplace_back("Accept", "application/octet-stream");
    request.user_agent = updater_user_agent();

    // An announced length is room enough; without one the buffer grows with
    // the chunks up to the cap, and never doubles past it.
    ByteBuffer buffer;
    uint64_t downloaded = 0;
    std::optional<uint64_t> total;
    bool wanted = false;
    std::optional<std::string> refused;
    auto head = http_get(
        request,
        [&](const ResponseHead& h) {
            // Set before any other check, so that after http_get it tells a refused status apart
            // from a body stopped for its size.
            wanted = h.status >= 200 && h.status <= 299;
            if (!wanted) return BodyAction::Stop;
            if (auto length = find_header(h.headers, "Content-Length")) total = parse_content_length(*length);
            // An announced length over the cap stops the transfer before any body byte is read.
            if (total && *total > record.max_download_bytes) {
                refused = download_too_large_text(record.max_download_bytes);
                return BodyAction::Stop;
            }
            if (total) buffer.reserve(static_cast<size_t>(*total));
            return BodyAction::Continue;
        },
        [&](std::string_view chunk) {
            // The count grows before the checks, so a chunk that crosses either limit is never
            // stored.
            downloaded += chunk.size();
            if (downloaded > record.max_download_bytes) {
                refused = download_too_large_text(record.max_download_bytes);
                return BodyAction::Stop;
            }
            if (total && downloaded > *total) {
                refused = "the server sent more than the " + std::to_string(*total) + " bytes it announced";
                return BodyAction::Stop;
            }
            if (on_chunk) on_chunk(downloaded, total);
            // Without Content-Length the cap is the ceiling: growth doubles from 64 KiB but never
            // gives the buffer more room than max_download_bytes.
            buffer.append(chunk, static_cast<size_t>(total.value_or(record.max_download_bytes)));
            return BodyAction::Continue;
        });
    // The client's error comes first, then a size refusal, then the status.
    if (!head) return std::move(head).take_error();
    if (refused) return make_error(std::move(*refused));
    if (!wanted) return make_error("`" + download_status_failure_text(head.value().status) + "`");
    // Gives back room reserved past the bytes that came.
    buffer.shrink_to_fit();
    return buffer;
}

Result<ByteBuffer> download_and_verify(const UpdateRecord& record, const ProgressFn& on_chunk) {
    try {
        auto bytes = download_update_bytes(record, on_chunk);
        // The bytes are handed back only once their signature has checked out.
        if (!bytes) return bytes;
        auto verified = verify_minisign(bytes.value().view(), record.signature, record.pubkey);
        if (!verified) return std::move(verified).take_error();
        return bytes;
    } catch (...) {
        return current_exception_error();
    }
}

}  // namespace brindal::updater
