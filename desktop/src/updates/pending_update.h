// A downloaded, signature-checked update waiting in Updates to be installed.
// Plain data; any thread (Updates' lock guards the one held there).
#pragma once

#include <string>

#include "updater/format/update_record.h"

namespace brindal::updates {

struct PendingUpdate {
    updater::UpdateRecord update;
    std::string bytes;  // the verified file, kept in memory only
};

}  // namespace brindal::updates
