// Activation tokens and startup ids handed from one launch to another. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindal::platform {

// The X server time a startup id carries after its last "_TIME" (as
// launchers write them: "launcher-123-host-prog-0_TIME4567"); none when
// there is no such number or it is 0, which stands for "no time".
std::optional<uint32_t> startup_id_time(std::string_view startup_id);

}  // namespace brindal::platform
