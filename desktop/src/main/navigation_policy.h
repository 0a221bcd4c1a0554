#pragma once
#include <string>
#include <string_view>
#include <vector>
namespace brindal::app {
enum class NavigationVerdict { Stay, External, SignIn };
NavigationVerdict classify_navigation(std::string_view url, const std::vector<std::string>& trusted_hosts);
}
