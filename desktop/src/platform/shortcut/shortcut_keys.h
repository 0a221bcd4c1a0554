// From the shortcut layer's key codes and modifier bits to X11's. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/shortcut/global_shortcut.h"

namespace brindal::platform {

// The X keysym of a W3C key code (the position of its name in the UI Events
// code list: 19 = KeyA, 62 = Space), for the keys a shortcut may use.
std::optional<unsigned long> keysym_for_key_code(uint8_t key);

// The X modifier mask for the shortcut's modifier bits; none when a bit has no X modifier.
std::optional<unsigned> x_modifier_mask(uint32_t modifiers);

// "Control+Shift+Space", for messages.
std::string describe_shortcut(const Shortcut& shortcut);

}  // namespace brindal::platform
