// The update record shared by the checks, the download, the installer and
// the shell. Any thread; every access goes through lock_update_state and
// keeps the lock for one short read or write only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app/app.h"
#include "platform/menus/menu.h"

namespace brindal::updates {

struct PendingUpdate;  // a downloaded, signature-checked update (pending_update.h)

struct Updates {
    std::mutex mutex;
    std::shared_ptr<PendingUpdate> pending_update;
    std::optional<std::string> offered_version;
    std::shared_ptr<platform::MenuItem> check_menu_item;
    std::shared_ptr<platform::CheckMenuItem> auto_menu_item;
    bool checking = false;
    bool notice_deferred = false;
};

class UpdateStateLock {
public:
    explicit UpdateStateLock(Updates& updates);
    Updates* operator->() const { return m_updates; }
    Updates& operator*() const { return *m_updates; }

private:
    Updates* m_updates;
    std::unique_lock<std::mutex> m_lock;
};

UpdateStateLock lock_update_state(const platform::App& app);
UpdateStateLock lock_update_state(Updates& updates);

void defer_update_notice(Updates& updates);
void remember_offered_version(Updates& updates, std::string_view version);
bool is_main_window_visible(const platform::App& app);

}  // namespace brindal::updates
