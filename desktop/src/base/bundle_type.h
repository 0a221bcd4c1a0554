// The installation kind of a copy of the program. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindal {

enum class BundleType : uint8_t { Deb = 0, Rpm = 1, AppImage = 2, Msi = 3, Nsis = 4, Unknown = 255 };

// "deb", "rpm", "appimage", "msi", "nsis"; empty for Unknown.
inline std::string_view bundle_type_name(BundleType type) {
    switch (type) {
        case BundleType::Deb:
            return "deb";
        case BundleType::Rpm:
            return "rpm";
        case BundleType::AppImage:
            return "appimage";
        case BundleType::Msi:
            return "msi";
        case BundleType::Nsis:
            return "nsis";
        case BundleType::Unknown:
            break;
    }
    return {};
}

}  // namespace brindal
