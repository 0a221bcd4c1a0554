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

// How long a request may wait. There is no overall limit unless one is
// given, so that a large download on a slow line still completes; but one
// that trickles ends, as curl's --speed-limit makes it. The floor is far
// below any line that fetches a package in an hour: a package of 1 MiB in
// an hour is some 290 bytes a second.
struct TransferLimits {
    std::chrono::milliseconds connect{30'000};  // TCP, a proxy's tunnel and TLS
    std::chrono::milliseconds stall{60'000};    // once connected, with no byte received
    std::chrono::milliseconds total{0};         // the whole request with its redirects; 0: none
    // Once connected, fewer bytes than floor × window within any window
    // fails the request; a floor of 0 turns it off.
    uint64_t floor_bytes_per_second = 100;
    std::chrono::milliseconds floor_window{300'000};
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
// SSL_CERT_FILE and the hashed ones in SSL_CERT_DIR (the Debian bundle and
// /etc/ssl/certs when unset), proxies come from the environment (http_proxy,
// https_proxy, all_proxy, no_proxy; an HTTP proxy's credentials go to the
// proxy alone, never through its tunnel), redirects are followed within
// `transport`, and `limits` bound the waits.
// `on_head` runs once, before the first body chunk; `on_chunk` once per
// chunk in arrival order. Either may stop the transfer, which then ends
// without an error. A proxy value that does not parse, a failure to
// connect, a proxy's refusal of the tunnel, a 407 from beyond the tunnel, a
// TLS failure, a limit reached or a body shorter than announced is an error
// with the client's text, and so is an exception out of a callback, which
// ends the transfer.
Result<ResponseHead> http_get(const HttpRequest& request, const HeadFn& on_head, const ChunkFn& on_chunk);

}  // namespace brindal::updater
