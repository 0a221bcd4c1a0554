// The updater: the feed check and its update record. Any thread
// but the GUI thread (check() blocks on the network); one Updater per check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/bundle_type.h"
#include "base/result.h"
#include "updater/format/semver.h"
#include "updater/format/update_record.h"
#include "updater/net/http.h"
#include "updater/updater_settings.h"

namespace brindal::updater {

class Updater {
public:
    // Fails with "Updater does not have any endpoints set." for an empty list.
    // `executable_path`: the file an AppImage install replaces.
    static Result<Updater> make(UpdaterSettings settings, Version current, BundleType bundle,
                                std::string executable_path);

    // The feed check: an update record for a newer release, nothing when
    // there is no update, or the failure's text. No exception leaves it.
    Result<std::optional<UpdateRecord>> check() const;

private:
    Updater() = default;
    Result<std::optional<UpdateRecord>> check_feed() const;

    UpdaterSettings m_settings;
    Version m_current;
    BundleType m_bundle = BundleType::Unknown;
    std::string m_executable_path;
};

}  // namespace brindal::updater
