#include "updater/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/fatal.h"

namespace brindal::updater {

namespace {

constexpr const char* kDefaultCaFile = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kDefaultCaDirectory = "/etc/ssl/certs";

void ensure_curl_global() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("libcurl could not be initialised");
    });
}

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    std::chrono::milliseconds stall_limit{};
    Clock::time_point last_received = Clock::now();
    curl_off_t received = 0;
    bool stalled = false;
    const HeadFn* on_head = nullptr;
    const ChunkFn* on_chunk = nullptr;
    ResponseHead head;
    bool head_delivered = false;
    bool stopped = false;

    // Hands the head over once; false when the caller wants no body.
    bool deliver_head() {
        if (head_delivered) return !stopped;
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<uint16_t>(status);
        if (*on_head && (*on_head)(head) == BodyAction::Stop) stopped = true;
        return !stopped;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response (a redirect, a "100 Continue") starts with its status line.
    if (line.starts_with("HTTP/")) {
        t->head.headers.clear();
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        t->head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                     std::string(trim_blanks(line.substr(colon + 1))));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (!t->deliver_head()) return 0;
    if (*t->on_chunk && (*t->on_chunk)(std::string_view(data, n)) == BodyAction::Stop) {
        t->stopped = true;
        return 0;
    }
    return n;
}

// libcurl calls this at least once a second, also while nothing arrives.
// Its low-speed limit would also end a transfer that trickles a byte now
// and then; only one that receives nothing at all is ended here.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    auto now = Clock::now();
    if (downloaded != t->received) {
        t->received = downloaded;
        t->last_received = now;
        return 0;
    }
    if (now - t->last_received < t->stall_limit) return 0;
    t->stalled = true;
    return 1;
}

std::string stall_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "the server sent nothing for " + amount;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

std::string ca_file() {
    return env_or("SSL_CERT_FILE", kDefaultCaFile);
}
std::string ca_directory() {
    return env_or("SSL_CERT_DIR", kDefaultCaDirectory);
}

Result<ResponseHead> http_get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk) {
    ensure_curl_global();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("the HTTP client could not be created");

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
        if (!appended) return make_error("the HTTP client could not be created");
        (void)header_list.release();
        header_list.reset(appended);
    }

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.stall_limit = request.limits.stall;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const std::string cainfo = ca_file();
    const std::string capath = ca_directory();
    const char* protocols = request.transport == Transport::HttpsOnly ? "https" : "http,https";

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CAINFO, cainfo.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, capath.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Proxies: libcurl reads http_proxy, https_proxy, all_proxy and no_proxy
    // itself as long as CURLOPT_PROXY stays unset, so it is left alone.

    CURLcode code = curl_easy_perform(c);
    if (transfer.stopped) return transfer.head;
    if (transfer.stalled) return make_error(stall_text(request.limits.stall));
    if (code != CURLE_OK) {
        std::string text = curl_easy_strerror(code);
        if (error_buffer[0]) text += std::string(": ") + error_buffer;
        return make_error(std::move(text));
    }
    transfer.deliver_head();  // a response without a body
    return transfer.head;
}

}  // namespace brindal::updater
