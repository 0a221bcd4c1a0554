// Reads the installation kind marker stored in the executable. Any thread.
#pragma once

#include <filesystem>

#include "base/bundle_type.h"

namespace brindal::platform {

using brindal::BundleType;

// The one byte of the ELF section ".bundle_type" of `executable`; Unknown
// when the file, the section or its value is not recognised.
BundleType bundle_type_of(const std::filesystem::path& executable);
// The running copy's kind, read once from /proc/self/exe.
BundleType current_bundle_type();

}  // namespace brindal::platform
