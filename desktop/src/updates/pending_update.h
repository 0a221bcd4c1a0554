// A downloaded, signature-checked update waiting in Updates to be installed.
// Plain data; any thread (Updates' lock guards the one held there).
#pragma once

#include "updater/format/update_record.h"
#include "updater/net/byte_buffer.h"

namespace brindal::updates {

struct PendingUpdate {
    updater::UpdateRecord update;
    updater::ByteBuffer bytes;  // the verified file, kept in memory only
};

}  // namespace brindal::updates
