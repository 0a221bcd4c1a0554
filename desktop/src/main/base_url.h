// The service base URL and the list of hosts that count as the program's own. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindal::app {

// The host under which the framework serves the program's own pages over
// http or https. Fixed text; unrelated to the service.
inline constexpr std::string_view kLocalAppHost = "app.localhost";

// "https://" followed by the compiled-in service host.
std::string built_in_service_url();

// Trims Unicode White_Space at both ends, puts "https://" in front unless the
// text holds "://" anywhere, and removes every trailing "/".
std::string normalize_base_url(std::string_view text);

// normalize_base_url of the built-in service URL, made afresh on each call.
std::string app_base_url();

// The local app host, the base URL's host and, when that host is
// `service_host` or a subdomain of it, `service_host` and its "www." and
// "platform." forms; sorted by bytes, without duplicates.
std::vector<std::string> build_trusted_hosts(std::string_view base_url, std::string_view service_host);

// build_trusted_hosts of `base_url` and the compiled-in service host: the
// list the program uses, built once at start-up.
std::vector<std::string> trusted_hosts(std::string_view base_url);

}  // namespace brindal::app
