// The update check: asks the feed for a newer version and offers it. Any
// thread but the GUI thread; it returns once its dialogs and any download
// and restart prompt it started are done.
#pragma once

#include "updates/update_hooks.h"

namespace brindal::updates {

// `interactive`: the user asked from a menu, so every outcome is answered.
void run_update_check(const UpdateHooks& hooks, bool interactive);

}  // namespace brindal::updates
