// The installation kind marker stored in the executable. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace brindal::platform {

enum class BundleType : uint8_t { Deb = 0, Rpm = 1, AppImage = 2, Msi = 3, Nsis = 4, Unknown = 255 };

// Reads the one byte of the ELF section ".bundle_type" of `executable`;
// Unknown when the file, the section or its value is not recognised.
BundleType bundle_type_of(const std::filesystem::path& executable);
// The running copy's kind (read once from /proc/self/exe).
BundleType current_bundle_type();
// "deb", "rpm", "appimage", "msi", "nsis"; empty for Unknown.
std::string_view bundle_type_name(BundleType type);

}  // namespace brindal::platform
