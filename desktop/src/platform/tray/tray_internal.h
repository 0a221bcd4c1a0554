// The native side of a tray icon. Platform-internal; GUI thread only, except
// `id`, which never changes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "base/gobject_ptr.h"
#include "platform/app/app.h"
#include "platform/tray/tray.h"

namespace brindal::platform {

struct AppInner;

struct TrayState {
    std::string id;
    std::weak_ptr<AppInner> app;

    GObjectPtr<GObject> indicator;  // the AppIndicator
    GObjectPtr<GtkWidget> menu;     // the GtkMenu it shows
    std::filesystem::path icon_dir;
    std::filesystem::path icon_file;
    unsigned icon_serial = 0;

    // Kept but not shown: the indicator has no tooltips.
    std::string tooltip;
    std::optional<std::string> title;
    // Kept but never called: the indicator opens the menu itself and reports no icon events.
    std::function<void(const App&, const TrayEvent&)> on_event;
    bool released = false;

    ~TrayState();
};

// Releases tray icons and windows before the process ends. GUI thread.
void release_trays(const App& app);

}  // namespace brindal::platform
