// Downloading a found update into memory, and the two tray changes made
// from update threads. download_update: any thread but the GUI thread; the
// tray changes: any thread (on the GUI thread they apply at once).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/app.h"
#include "updater/format/update_record.h"
#include "updates/offer.h"
#include "updates/update_hooks.h"

namespace brindal::updates {

inline constexpr std::string_view kDownloadingTooltip = "Brindal — downloading an update";
inline constexpr std::string_view kIdleTooltip = "Brindal";
inline constexpr std::string_view kDownloadFailedTitle = "The update could not be downloaded";

std::string downloading_tooltip(uint64_t percent);
std::string restart_menu_label(std::string_view version);
std::string download_failed_message(std::string_view service_host);

// Fetches and verifies the update, keeps it as the pending update, relabels
// the tray item and offers the restart (or leaves the notice for the window).
// Every failure is reported here. `interactive`: the user is waiting for the
// download (its failure is shown, and the restart offered at once); `kind`:
// the check that found the update.
void download_update(const UpdateHooks& hooks, updater::UpdateRecord record, bool interactive,
                     CheckKind kind);

// Tooltip of tray icon "main"; nothing without it. Waits until applied;
// errors are ignored.
void set_tray_tooltip(const platform::App& app, const std::string& text);
// Text of the tray menu's update item held in Updates; nothing without it.
// Waits until applied; errors are ignored.
void set_update_menu_label(const platform::App& app, const std::string& text);

}  // namespace brindal::updates
