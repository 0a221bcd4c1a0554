/*
 * Checks that the downloaded bytes fit the kind of bundle this copy was installed as, then passes
 * them to the package installer or the AppImage replacer, together with the directories where
 * either may stage files. Deb and rpm bytes must start with their signature and reach a minimum
 * length; every other kind goes to the AppImage path unchecked here.
 */
#include "updater/install/install.h"

#include "updater/install/install_appimage.h"
#include "updater/install/install_package.h"
#include "updater/install/install_staging.h"

#include <string>

namespace brindal::updater {

namespace {

constexpr std::string_view kInvalidFormat = "invalid updater binary format";
constexpr std::string_view kDebSignature = "!<arch>\ndebian-binary";
constexpr size_t kDebMinimumSize = 21;
constexpr std::string_view kRpmMagic = "\xED\xAB\xEE\xDB";
// One byte more than the 96-byte lead, so a file that holds only a lead is refused.
constexpr size_t kRpmMinimumSize = 97;

}  // namespace

bool is_deb_package(std::string_view bytes) {
    return bytes.size() >= kDebMinimumSize && bytes.starts_with(kDebSignature);
}

bool is_rpm_package(std::string_view bytes) {
    return bytes.size() >= kRpmMinimumSize && bytes.starts_with(kRpmMagic);
}

Result<void> install_update(std::string_view bytes, BundleType kind,
                            const std::filesystem::path& executable_path) {
    // Worked out before the switch because both install paths stage under the same list of
    // directories.
    auto candidates = staging_candidates(process_staging_environment(), executable_path);
    switch (kind) {
        case BundleType::Deb:
            if (!is_deb_package(bytes)) return make_error(std::string(kInvalidFormat));
            return install_package(bytes, kDpkgTool, candidates);
        case BundleType::Rpm:
            if (!is_rpm_package(bytes)) return make_error(std::string(kInvalidFormat));
            return install_package(bytes, kRpmTool, candidates);
        default:
            return replace_appimage(bytes, executable_path, candidates);
    }
}

}  // namespace brindal::updater
