// A global keyboard shortcut over X11, grabbed on a listener thread of its
// own. Handlers run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace brindal::platform {

class App;

// The shortcut layer's encoding: W3C key code and modifier bits.
struct Shortcut {
    static constexpr uint32_t kShift = 0x200;
    static constexpr uint32_t kControl = 0x8;
    static constexpr uint32_t kAlt = 0x1;
    static constexpr uint32_t kSuper = 0x800;
    static constexpr uint8_t kSpace = 62;

    uint32_t modifiers = 0;
    uint32_t id = 0;
    uint8_t key = 0;

    static constexpr Shortcut make(uint32_t modifiers, uint8_t key) {
        return Shortcut{modifiers, (modifiers << 16) | key, key};
    }
    bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

using ShortcutHandler = std::function<void(const App&, const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
public:
    // Opens the X display and starts the listener thread.
    static Result<std::shared_ptr<GlobalShortcuts>> add(const App& app, ShortcutHandler handler);
    // Grabs the key on the root window; fails when another client holds it.
    virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
    virtual ~GlobalShortcuts() = default;
};

}  // namespace brindal::platform
