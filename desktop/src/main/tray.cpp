/*
 * Builds the tray icon "main" with the product name, a tooltip and the given menu, and picks its
 * image from the theme of window "main". The window event handler calls tray_icon_for_theme again
 * when that theme changes, so the image keeps following it.
 */
#include "main/tray.h"

#include "context/app_context.h"
#include "main/tray_images.h"
#include "main/window_helpers.h"
#include "platform/window/window.h"

namespace brindal::app {

namespace {

constexpr std::string_view kTrayTooltip = "Brindal";

platform::RgbaImage image_of(const std::array<uint8_t, kTrayIconSize * kTrayIconSize * 4>& pixels) {
    return platform::RgbaImage{pixels, kTrayIconSize, kTrayIconSize};
}

// The tray layer here reports no icon events; kept for layers that do.
void on_tray_icon_event(const platform::App& app, const platform::TrayEvent& event) {
    using platform::TrayEvent;
    // Only the release of a left click shows the window; the press and every other button fall
    // through.
    if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left &&
        event.button_state == TrayEvent::ButtonState::Up) {
        show_main_window(app);
    }
}

}  // namespace

platform::RgbaImage tray_icon_for_theme(const platform::App& app) {
    auto window = app.get_window(kMainWindowLabel);
    // A missing window gets the dark image, and so does a theme that cannot be read or any theme
    // other than Light.
    if (!window) return image_of(TRAY_ICON_DARK_THEME);
    auto theme = window->theme();
    if (theme.ok() && theme.value() == platform::Theme::Light) return image_of(TRAY_ICON_LIGHT_THEME);
    return image_of(TRAY_ICON_DARK_THEME);
}

Result<void> build_tray_icon(const platform::App& app, std::shared_ptr<platform::Menu> tray_menu) {
    platform::TraySpec spec;
    spec.id = std::string(context::kMainTrayId);
    spec.icon = tray_icon_for_theme(app);
    spec.tooltip = std::string(kTrayTooltip);
    spec.title = std::nullopt;
    spec.name = app.context().config.product_name;
    spec.menu = std::move(tray_menu);
    // The menu is kept off the left click so that on_tray_icon_event can show the window for it
    // instead.
    spec.show_menu_on_left_click = false;
    spec.on_event = on_tray_icon_event;
    auto tray = app.build_tray(std::move(spec));
    // A failed build passes its error back unchanged.
    if (!tray) return std::move(tray).take_error();
    // The framework keeps the icon under its id; no handle is kept here.
    return success();
}

}  // namespace brindal::app
