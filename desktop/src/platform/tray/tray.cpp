/*
 * Builds and updates AppIndicator tray icons whose pixels live as numbered PNG files in a
 * directory per tray. App::build_tray fills a shared TrayState, writes icon 1, creates the
 * indicator and registers the state in the app's id map under the app mutex. set_icon and
 * set_tooltip go through query, so their changes happen on the GUI thread. release_trays empties
 * the map under the lock, then tears each tray down outside it, and TrayState's destructor removes
 * the icon directory once more.
 */
#include "platform/tray/tray.h"

#include <system_error>
#include <vector>

#include <gdk/gdkwayland.h>

#include "platform/app/app_internal.h"
#include "platform/menus/menu_internal.h"
#include "platform/threads/gui_thread.h"
#include "platform/threads/main_thread.h"
#include "platform/tray/indicator_library.h"
#include "platform/tray/tray_icon_file.h"
#include "platform/tray/tray_internal.h"

namespace brindal::platform {

namespace {

// Errors are ignored, and an empty path, as left by release_tray, is skipped.
void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

// Other programs' indicators share the service, so the indicator id names the program too.
std::string indicator_id(const std::string& tray_id) {
    // Without a program name the tray id stands alone; program "app" with tray id "main" gives
    // "app-main".
    const char* program = g_get_prgname();
    return program ? std::string(program) + "-" + tray_id : tray_id;
}

void release_tray(TrayState& tray) {
    // The flag makes a second release do nothing and makes show_icon refuse afterwards.
    if (tray.released) return;
    tray.released = true;
    tray.indicator.reset();  // leaves the indicator service
    if (tray.menu) gtk_widget_destroy(tray.menu.get());
    tray.menu.reset();
    // The path is cleared after removal, so the destructor's remove_quietly skips it.
    remove_quietly(tray.icon_dir);
    tray.icon_dir.clear();
    tray.icon_file.clear();
}

Result<void> show_icon(TrayState& tray, const RgbaImage& image) {
    if (tray.released) return make_error("the tray icon \"" + tray.id + "\" was released");
    auto library = indicator_library();
    if (!library) return std::move(library).take_error();
    // The next serial gives a new file and icon name, so 1 becomes icon-2. The old file is removed
    // only after the indicator points at the new one.
    unsigned serial = tray.icon_serial + 1;
    auto file = write_tray_icon(tray.icon_dir, serial, image);
    // On a failed write nothing changes: the serial stays and the current file is kept.
    if (!file) return std::move(file).take_error();
    library.value().set_icon_full(tray.indicator.get(), tray_icon_name(serial).c_str(), "");
    std::filesystem::path previous = std::move(tray.icon_file);
    tray.icon_file = std::move(file).value();
    tray.icon_serial = serial;
    remove_quietly(previous);
    return success();
}

}  // namespace

TrayState::~TrayState() {
    // Files may be removed from any thread; the widgets were released with the application.
    remove_quietly(icon_dir);
}

const std::string& TrayIcon::id() const {
    return m_state->id;
}

Result<void> TrayIcon::set_icon(RgbaImage image) const {
    // The shared state is captured so it lives while the task is queued. The image only borrows
    // the caller's pixels, which query keeps valid by waiting until the file is written.
    auto shown = query<Result<void>>([state = m_state, image] { return show_icon(*state, image); });
    // The outer error means delivery failed; the inner Result is show_icon's own.
    if (!shown) return std::move(shown).take_error();
    return std::move(shown).value();
}

Result<void> TrayIcon::set_tooltip(std::string tooltip) const {
    // Only the stored text changes; nothing here passes it to the indicator.
    auto stored = query<bool>([state = m_state, tooltip = std::move(tooltip)] {
        state->tooltip = tooltip;
        return true;
    });
    if (!stored) return std::move(stored).take_error();
    return success();
}

Result<TrayIcon> App::build_tray(TraySpec spec) const {
    require_gui_thread("App::build_tray");
    {
        // This check only fails early. The lock is dropped while building, and the emplace at the
        // end leaves an existing entry in place.
        std::lock_guard lock(m_inner->mutex);
        if (m_inner->trays.count(spec.id))
            return make_error("a tray icon with the id \"" + spec.id + "\" exists already");
    }
    auto library = indicator_library();
    if (!library) return std::move(library).take_error();

    auto tray = std::make_shared<TrayState>();
    tray->id = spec.id;
    tray->app = m_inner;
    tray->tooltip = std::move(spec.tooltip);
    tray->title = std::move(spec.title);
    tray->on_event = std::move(spec.on_event);

    auto dir = make_tray_icon_dir();
    if (!dir) return std::move(dir).take_error();
    tray->icon_dir = std::move(dir).value();
    // The first icon is serial 1, so the first set_icon writes icon-2.
    tray->icon_serial = 1;
    auto file = write_tray_icon(tray->icon_dir, tray->icon_serial, spec.icon);
    // An early return drops the only reference to the TrayState, whose destructor removes the new
    // directory.
    if (!file) return std::move(file).take_error();
    tray->icon_file = std::move(file).value();

    const IndicatorLibrary& calls = library.value();
    // Only under Wayland; on X11 the library keeps its fallback.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) turn_off_status_icon_fallback(calls);
    // The icon directory is passed as the theme path, so the icon name "icon-1" is found as the
    // file written above.
    tray->indicator.reset(
        calls.new_with_path(indicator_id(spec.id).c_str(), tray_icon_name(tray->icon_serial).c_str(),
                            IndicatorLibrary::kCategoryApplicationStatus, tray->icon_dir.c_str()));
    if (!tray->indicator)
        return make_error("the indicator for the tray icon \"" + spec.id + "\" could not be created");
    calls.set_status(tray->indicator.get(), IndicatorLibrary::kStatusActive);
    if (tray->title) calls.set_label(tray->indicator.get(), tray->title->c_str(), "");
    // Unnamed, the item goes by the program's name, which is its identifier.
    std::string name = spec.name.empty() ? tray->title.value_or("") : std::move(spec.name);
    if (!name.empty()) calls.set_title(tray->indicator.get(), name.c_str());
    if (spec.menu) {
        tray->menu.reset(build_popup_menu(*spec.menu));
    } else {
        // The indicator is not shown without a menu.
        tray->menu.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    }
    calls.set_menu(tray->indicator.get(), GTK_MENU(tray->menu.get()));

    // The tray is registered only at the end, so a failed build leaves no entry in the map.
    std::lock_guard lock(m_inner->mutex);
    m_inner->trays.emplace(tray->id, tray);
    return TrayIcon(tray);
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
    std::lock_guard lock(m_inner->mutex);
    auto found = m_inner->trays.find(id);
    if (found == m_inner->trays.end()) return std::nullopt;
    return TrayIcon(found->second);
}

void release_trays(const App& app) {
    require_gui_thread("release_trays");
    // The map is swapped out under the lock and released outside it, so the teardown runs without
    // holding the app mutex.
    std::map<std::string, std::shared_ptr<TrayState>, std::less<>> trays;
    {
        std::lock_guard lock(app.inner().mutex);
        trays.swap(app.inner().trays);
    }
    for (auto& [id, tray] : trays) release_tray(*tray);
}

}  // namespace brindal::platform
