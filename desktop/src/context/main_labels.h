// The labels by which the program names its one window and its one tray
// icon, for every module that looks either up. Any thread.
#pragma once

#include <string_view>

namespace brindal::context {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainTrayId = "main";

}  // namespace brindal::context
