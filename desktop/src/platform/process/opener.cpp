#include "platform/process/opener.h"

#include <string>

#include <glib.h>

#include "base/environment.h"

namespace brindal::platform {

Result<void> open_url(std::string_view url) {
    std::string address(url);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), address.data(), nullptr};
    g_autoptr(GError) error = nullptr;
    // Without DO_NOT_REAP_CHILD GLib double-forks, so the launcher is
    // detached and never left as a zombie.
    gboolean started = g_spawn_async(nullptr, argv, const_cast<gchar**>(child_environment()),
                                     G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
    if (!started) return make_error(error ? error->message : "the launcher could not be started");
    return success();
}

}  // namespace brindal::platform
