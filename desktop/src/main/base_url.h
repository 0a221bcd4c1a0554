#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "base/build_config.h"
namespace brindal::app {
inline constexpr std::string_view kLocalAppHost = "app.localhost";
std::string app_base_url();
std::vector<std::string> build_trusted_hosts(std::string_view base_url, std::string_view service_host);
}
