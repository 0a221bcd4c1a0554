// The automatic-updates preference in "updates.json". Any thread; no lock
// guards the file.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/app/app.h"

namespace brindal::updates {

std::optional<std::filesystem::path> update_preference_path(const platform::App& app);
// True unless the file clearly says false.
bool automatic_updates_enabled(const platform::App& app);
void save_update_preference(const platform::App& app, bool automatic);

}  // namespace brindal::updates
