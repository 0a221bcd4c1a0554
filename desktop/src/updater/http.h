// A small blocking HTTP client over libsoup. Any thread but the GUI thread
// (it blocks for the whole transfer); requests on different threads are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace brindal::updater {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, names compared without regard to ASCII case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

enum class Transport { HttpsOnly, HttpOrHttps };

// How long a request may wait. There is no overall limit, so that a large
// download on a slow line still completes.
struct TransferLimits {
    std::chrono::milliseconds connect{30'000};  // TCP and TLS handshakes
    std::chrono::milliseconds stall{60'000};    // with nothing received
};

struct HttpRequest {
    std::string url;
    HeaderList headers;  // sent as given, in order
    std::string user_agent;
    Transport transport = Transport::HttpsOnly;
    TransferLimits limits;
};

struct ResponseHead {
    uint16_t status = 0;
    HeaderList headers;  // of the final response, values without surrounding blanks
};

enum class BodyAction { Continue, Stop };

using HeadFn = std::function<BodyAction(const ResponseHead&)>;
using ChunkFn = std::function<BodyAction(std::string_view chunk)>;

// Sends "GET". Servers are verified against the certificates in
// SSL_CERT_FILE (the Debian bundle when unset), proxies come from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy),
// redirects are followed within `transport`, and `limits` bound the waits.
// `on_head` runs once, before the first body chunk; `on_chunk` once per
// chunk in arrival order. Either may stop the transfer, which then ends
// without an error. A failure to connect, a TLS failure, a stall or a body
// cut short is an error with the client's text. The callbacks must not throw.
Result<ResponseHead> http_get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk);

// The certificate file used for verification. SSL_CERT_DIR is not read: on
// Debian /etc/ssl/certs holds the same certificates as the bundle.
std::string ca_file();

}  // namespace brindal::updater
