#include "platform/opener.h"

#include <string>

#include <glib.h>

#include "platform/web_context.h"

namespace brindal::platform {

Result<void> open_url(std::string_view url) {
    std::string address(url);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), address.data(), nullptr};
    gchar** envp = g_get_environ();
    for (const auto& name : web_process_variables()) envp = g_environ_unsetenv(envp, name.c_str());
    GError* error = nullptr;
    // Without DO_NOT_REAP_CHILD GLib double-forks, so the launcher is
    // detached and never left as a zombie.
    gboolean started = g_spawn_async(nullptr, argv, envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
    g_strfreev(envp);
    if (!started) {
        std::string message = error ? error->message : "the launcher could not be started";
        g_clear_error(&error);
        return make_error(message);
    }
    return success();
}

}  // namespace brindal::platform
