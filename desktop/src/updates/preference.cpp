/*
 * Finds updates.json in the application's config directory and reads or writes the
 * automatic-updates preference there, leaving the file format to preference_file.
 */
#include "updates/preference.h"

#include "updates/diagnostics.h"
#include "updates/preference_file.h"

namespace brindal::updates {

std::optional<std::filesystem::path> update_preference_path(const platform::App& app) {
    auto dir = app.config_dir();
    // Without a config directory there is no path: reading then yields true, and saving writes
    // nothing and succeeds.
    if (!dir) return std::nullopt;
    return *dir / kPreferenceFileName;
}

bool automatic_updates_enabled(const platform::App& app) {
    return read_update_preference(update_preference_path(app));
}

void save_update_preference(const platform::App& app, bool automatic) {
    // A failed save is only reported on standard error; the caller is not told.
    if (auto written = write_update_preference(update_preference_path(app), automatic); !written)
        report_update_failure("could not save the preference", written.error());
}

}  // namespace brindal::updates
