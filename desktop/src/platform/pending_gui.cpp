// Stand-ins until the menu and tray layers land.
#include "platform/app_internal.h"

namespace brindal::platform {

void attach_app_menu(const App&, WindowState&) {}
void dispatch_menu_event(const App&, std::string_view) {}
void release_trays(const App&) {}

}  // namespace brindal::platform

namespace brindal::platform {
std::optional<TrayIcon> App::tray_by_id(std::string_view) const { return std::nullopt; }
Result<void> TrayIcon::set_icon(RgbaImage) const { return success(); }
}  // namespace brindal::platform
