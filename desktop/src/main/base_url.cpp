/*
 * Derives the service base URL from the compiled-in host and, from any base URL, the hosts the
 * program treats as its own. normalize_base_url is the one shaping step, and app_base_url applies
 * it to the built-in URL. build_trusted_hosts parses a base URL and widens the list when its host
 * belongs to the service domain; no state is kept between calls.
 */
#include "main/base_url.h"

#include <algorithm>

#include "base/build_config.h"
#include "base/text.h"
#include "url/url.h"

namespace brindal::app {

std::string built_in_service_url() {
    return "https://" + std::string(build_config::kServiceHost);
}

std::string normalize_base_url(std::string_view text) {
    std::string url(text::trim_unicode_white_space(text));
    if (url.find("://") == std::string::npos) url.insert(0, "https://");
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string app_base_url() {
    return normalize_base_url(built_in_service_url());
}

std::vector<std::string> build_trusted_hosts(std::string_view base_url, std::string_view service_host) {
    std::vector<std::string> hosts{std::string(kLocalAppHost)};
    auto parsed = url::Url::parse(base_url);
    if (parsed.ok() && parsed.value().has_host()) {
        std::string host = parsed.value().hostname();
        std::string dotted_service = "." + std::string(service_host);
        // The leading dot is required, so "api.<service host>" counts as the service while
        // "x<service host>" does not.
        bool is_service = host == service_host || host.ends_with(dotted_service);
        hosts.push_back(host);
        if (is_service) {
            hosts.emplace_back(service_host);
            hosts.push_back("www." + std::string(service_host));
            hosts.push_back("platform." + std::string(service_host));
        }
    }
    // unique drops only adjacent repeats, so sorting comes first; a base host equal to the service
    // host is pushed twice and kept once.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

std::vector<std::string> trusted_hosts(std::string_view base_url) {
    return build_trusted_hosts(base_url, build_config::kServiceHost);
}

}  // namespace brindal::app
