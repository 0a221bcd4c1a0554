// Stand-ins until the URL, sign-in and updates modules land.
#include <cstdio>
#include "main/base_url.h"
#include "main/init_script.h"
#include "main/navigation_policy.h"
#include "main/sign_in.h"
#include "main/tray.h"
namespace brindal::app {
platform::RgbaImage tray_icon_for_theme(const platform::App&) { return {}; }
}
#include "updates/preference.h"
namespace brindal::updates {
std::optional<std::filesystem::path> update_preference_path(const platform::App&) { return std::nullopt; }
bool automatic_updates_enabled(const platform::App&) { return true; }
void save_update_preference(const platform::App&, bool) {}
}
