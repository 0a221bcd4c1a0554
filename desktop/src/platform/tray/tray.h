// Tray icons over AppIndicator, loaded at run time. GUI thread unless noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace brindal::platform {

class App;
class Menu;
struct TrayState;

// A borrowed view of straight-alpha RGBA pixels.
struct RgbaImage {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState button_state = ButtonState::Up;
    std::string id;
};

struct TraySpec {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    std::optional<std::string> title;  // text shown next to the icon
    // What the desktop calls the item (panels show it on hover or in their
    // settings), never shown next to the icon; the title when empty.
    std::string name;
    std::shared_ptr<Menu> menu;
    bool show_menu_on_left_click = true;
    std::function<void(const App&, const TrayEvent&)> on_event;
};

class TrayIcon {
public:
    explicit TrayIcon(std::shared_ptr<TrayState> state) : m_state(std::move(state)) {}
    const std::string& id() const;
    Result<void> set_icon(RgbaImage image) const;
    // Any thread: posted to the GUI thread, waits for it to be applied.
    Result<void> set_tooltip(std::string tooltip) const;

    TrayState& state() const { return *m_state; }

private:
    std::shared_ptr<TrayState> m_state;
};

}  // namespace brindal::platform
