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

// Stand-ins for the menu, tray and shortcut layers' entry points: items
// without native widgets, no tray and no shortcut plugin.
#include "platform/global_shortcut.h"
namespace brindal::platform {
Result<std::shared_ptr<MenuItem>> MenuItem::create(const App&, std::string id, std::string, bool, std::optional<std::string>) {
    auto item = std::make_shared<MenuItem>(); item->m_id = std::move(id); return item; }
Result<std::shared_ptr<CheckMenuItem>> CheckMenuItem::create(const App&, std::string id, std::string, bool, bool) {
    auto item = std::make_shared<CheckMenuItem>(); item->m_id = std::move(id); return item; }
Result<bool> CheckMenuItem::is_checked() const { return make_error("no menu layer yet"); }
Result<std::shared_ptr<PredefinedMenuItem>> PredefinedMenuItem::create(const App&, PredefinedKind kind) {
    auto item = std::make_shared<PredefinedMenuItem>(); item->m_kind = kind; return item; }
Result<std::shared_ptr<Submenu>> Submenu::create(const App&, std::string text, bool, std::vector<MenuEntry> entries) {
    auto menu = std::make_shared<Submenu>(); menu->m_text = std::move(text); menu->m_entries = std::move(entries); return menu; }
Result<std::shared_ptr<Menu>> Menu::create(const App&, std::vector<MenuEntry> entries) {
    auto menu = std::make_shared<Menu>(); menu->m_entries = std::move(entries); return menu; }
Result<void> App::set_app_menu(std::shared_ptr<Menu> menu) const { m_inner->app_menu = std::move(menu); return success(); }
void App::on_menu_event(std::function<void(const App&, std::string_view)> handler) const { m_inner->menu_listener = std::move(handler); }
Result<TrayIcon> App::build_tray(TraySpec) const { return TrayIcon(nullptr); }
Result<std::shared_ptr<GlobalShortcuts>> GlobalShortcuts::add(const App&, ShortcutHandler) { return make_error("no shortcut layer yet"); }
}  // namespace brindal::platform
