#include "updater/net/download.h"

#include "updater/net/http.h"
#include "updater/verify/minisign.h"
#include "updater/net/progress.h"
#include "updater/net/status_text.h"
#include "updater/net/user_agent.h"

namespace brindal::updater {

std::string download_status_failure_text(uint16_t status) {
    return "Download request failed with status: " + status_text(status);
}

Result<std::string> download_update_bytes(const UpdateRecord& record, const ProgressFn& on_chunk) {
    HttpRequest request;
    request.url = record.download_url;
    request.headers = record.headers;
    request.limits = record.limits;
    if (!find_header(request.headers, "Accept"))
        request.headers.emplace_back("Accept", "application/octet-stream");
    request.user_agent = updater_user_agent();

    // The buffer grows with the chunks; it is not sized from Content-Length.
    std::string buffer;
    uint64_t downloaded = 0;
    std::optional<uint64_t> total;
    bool wanted = false;
    auto head = http_get(
        request,
        [&](const ResponseHead& h) {
            wanted = h.status >= 200 && h.status <= 299;
            if (auto length = find_header(h.headers, "Content-Length")) total = parse_content_length(*length);
            return wanted ? BodyAction::Continue : BodyAction::Stop;
        },
        [&](std::string_view chunk) {
            downloaded += chunk.size();
            if (on_chunk) on_chunk(downloaded, total);
            buffer.append(chunk);
            return BodyAction::Continue;
        });
    if (!head) return std::move(head).take_error();
    if (!wanted) return make_error("`" + download_status_failure_text(head.value().status) + "`");
    return buffer;
}

Result<std::string> download_and_verify(const UpdateRecord& record, const ProgressFn& on_chunk) {
    auto bytes = download_update_bytes(record, on_chunk);
    if (!bytes) return bytes;
    auto verified = verify_minisign(bytes.value(), record.signature, record.pubkey);
    if (!verified) return std::move(verified).take_error();
    return bytes;
}

}  // namespace brindal::updater
