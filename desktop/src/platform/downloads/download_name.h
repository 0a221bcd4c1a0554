// The file name a download is offered under. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindal::platform {

// The name shown when a download suggests nothing usable.
inline constexpr std::string_view kFallbackDownloadName = "download";

// `suggested` (a page's or a server's name for a download) reduced to one
// plain file name in valid UTF-8: the last path component only, without
// control or bidirectional-override characters, without leading dots and
// surrounding white space, at most 200 bytes (the extension kept); the
// fallback name when nothing is left.
std::string plain_download_name(std::string_view suggested);

}  // namespace brindal::platform
