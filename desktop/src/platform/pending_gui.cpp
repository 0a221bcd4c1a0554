// Stand-ins until the menu and tray layers land.
#include "platform/app_internal.h"
#include "platform/dialogs.h"

namespace brindal::platform {

// These do nothing, so calling them has no effect on windows or trays.
void attach_app_menu(const App&, WindowState&) {}
void dispatch_menu_event(const App&, std::string_view) {}
void release_trays(const App&) {}

}  // namespace brindal::platform

namespace brindal::platform {
// No tray is ever found, and the setters below report success without changing anything.
std::optional<TrayIcon> App::tray_by_id(std::string_view) const { return std::nullopt; }
Result<void> TrayIcon::set_icon(RgbaImage) const { return success(); }
Result<void> TrayIcon::set_tooltip(std::string) const { return success(); }
Result<void> MenuItem::set_text(std::string) const { return success(); }
// Always returns false, whatever the request.
bool show_and_wait(const DialogRequest&) { return false; }
}  // namespace brindal::platform
