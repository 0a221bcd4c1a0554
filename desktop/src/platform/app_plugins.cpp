// Plugins added to an application that is already running.
#include "platform/app.h"

#include <string>

#include "platform/app_internal.h"
#include "platform/gui_thread.h"

namespace brindal::platform {

// Starts the plugin against this application on the GUI thread and, only if its start succeeds,
// keeps it in the shared plugin list under the mutex; a null or failing plugin returns an error
// and is never stored.
Result<void> App::add_plugin(std::shared_ptr<Plugin> plugin) const {
    require_gui_thread("App::add_plugin");
    if (!plugin) return make_error("no plugin was given");
    auto started = plugin->start(*this);
    if (!started) return make_error("plugin " + std::string(plugin->name()) + " failed to start: " + started.error());
    std::lock_guard lock(m_inner->mutex);
    m_inner->plugins.push_back(std::move(plugin));
    return success();
}

}  // namespace brindal::platform
