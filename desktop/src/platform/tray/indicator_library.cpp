#include "platform/tray/indicator_library.h"

#include <dlfcn.h>

#include <string>

#include <glib.h>

namespace brindal::platform {

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& out, std::string& missing) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    if (!out) missing += std::string(missing.empty() ? "" : ", ") + name;
    return out != nullptr;
}

// Without a session bus the indicator and its menu exporter each print a
// warning; the tray then simply shows nothing, which is the expected outcome
// of running without a bus, so those two warnings are dropped.
void drop_missing_bus_warning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message && g_strstr_len(message, -1, "session bus")) return;
    g_log_default_handler(domain, level, message, nullptr);
}

void quiet_missing_bus_warnings() {
    for (const char* domain : {"libayatana-appindicator", "libappindicator", "LIBDBUSMENU-GLIB"}) {
        g_log_set_handler(domain, G_LOG_LEVEL_WARNING, drop_missing_bus_warning, nullptr);
    }
}

// The head of AppIndicatorClass, the same in both libraries: the parent
// class, six signal slots, a scroll slot and a reserved one, then the
// fallback pair.
struct IndicatorClassHead {
    GObjectClass parent_class;
    void (*slots[8])();
    void* (*fallback)(GObject* indicator);
    void (*unfallback)(GObject* indicator, void* status_icon);
};

void* no_status_icon(GObject*) {
    return nullptr;
}

}  // namespace

void turn_off_status_icon_fallback(const IndicatorLibrary& library) {
    // Kept for the life of the process, like the library.
    auto* head = static_cast<IndicatorClassHead*>(g_type_class_ref(library.get_type()));
    head->fallback = no_status_icon;
}

Result<IndicatorLibrary> load_indicator_library(std::span<const char* const> names) {
    std::string failures;
    quiet_missing_bus_warnings();
    for (const char* name : names) {
        if (!failures.empty()) failures += "; ";
        // Never closed: the library registers GObject types that cannot be unloaded.
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            failures += reason ? reason : name;
            continue;
        }
        IndicatorLibrary library{};
        std::string missing;
        resolve(handle, "app_indicator_new_with_path", library.new_with_path, missing);
        resolve(handle, "app_indicator_set_status", library.set_status, missing);
        resolve(handle, "app_indicator_set_menu", library.set_menu, missing);
        resolve(handle, "app_indicator_set_icon_full", library.set_icon_full, missing);
        resolve(handle, "app_indicator_set_icon_theme_path", library.set_icon_theme_path, missing);
        resolve(handle, "app_indicator_set_title", library.set_title, missing);
        resolve(handle, "app_indicator_set_label", library.set_label, missing);
        resolve(handle, "app_indicator_get_type", library.get_type, missing);
        if (missing.empty()) return library;
        failures += std::string(name) + " lacks " + missing;
    }
    return make_error("no AppIndicator library could be loaded (" + failures + ")");
}

Result<IndicatorLibrary> indicator_library() {
    static const Result<IndicatorLibrary> loaded = load_indicator_library(kIndicatorLibraryNames);
    return loaded;
}

}  // namespace brindal::platform
