// The tray icon "main" and its theme-following image. GUI thread.
#pragma once

#include <string_view>

#include "context/main_labels.h"
#include "platform/app/app.h"
#include "platform/menus/menu.h"
#include "platform/tray/tray.h"

namespace brindal::app {

// The built-in image for window "main"'s theme; the dark one when the
// window is missing or its theme cannot be read.
platform::RgbaImage tray_icon_for_theme(const platform::App& app);

Result<void> build_tray_icon(const platform::App& app, std::shared_ptr<platform::Menu> tray_menu);

}  // namespace brindal::app
