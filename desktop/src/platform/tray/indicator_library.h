// AppIndicator loaded at run time, so that the program starts without it and
// works with either implementation. Any thread.
#pragma once

#include <span>

#include <gtk/gtk.h>

#include "base/result.h"

namespace brindal::platform {

// The calls used from libayatana-appindicator3 / libappindicator3, which share one ABI.
struct IndicatorLibrary {
    static constexpr int kCategoryApplicationStatus = 0;
    static constexpr int kStatusActive = 1;

    GObject* (*new_with_path)(const char* id, const char* icon_name, int category,
                              const char* icon_theme_path);
    void (*set_status)(GObject* indicator, int status);
    void (*set_menu)(GObject* indicator, GtkMenu* menu);
    void (*set_icon_full)(GObject* indicator, const char* icon_name, const char* icon_description);
    void (*set_icon_theme_path)(GObject* indicator, const char* path);
    void (*set_title)(GObject* indicator, const char* title);
    void (*set_label)(GObject* indicator, const char* label, const char* guide);
    GType (*get_type)();
};

// With no indicator service on the bus the library falls back, after a
// moment, to an X11 tray icon. Under Wayland that icon cannot exist, and
// making it anyway fails GTK's assertions; this turns the fallback off, so
// that the indicator simply waits for a service. GUI thread.
void turn_off_status_icon_fallback(const IndicatorLibrary& library);

inline constexpr const char* kIndicatorLibraryNames[] = {"libayatana-appindicator3.so.1",
                                                         "libappindicator3.so.1"};

// The first of `names` that loads with every call; the error names each failure.
Result<IndicatorLibrary> load_indicator_library(std::span<const char* const> names);
// The default names, loaded once and kept for the life of the process.
Result<IndicatorLibrary> indicator_library();

}  // namespace brindal::platform
