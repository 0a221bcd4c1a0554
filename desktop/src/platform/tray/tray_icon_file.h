// The tray image handed to the indicator as a PNG file. Any thread.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/tray/tray.h"

namespace brindal::platform {

// A new private directory for one tray's images under XDG_RUNTIME_DIR when
// that is an absolute, existing directory, else under the temporary directory.
Result<std::filesystem::path> make_tray_icon_dir();

// The file name for the `serial`th image of a tray, without ".png": a new
// name for each image, so that the indicator service loads it afresh.
std::string tray_icon_name(unsigned serial);

// Writes `image` to `dir`/tray_icon_name(serial).png.
Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& dir, unsigned serial,
                                              const RgbaImage& image);

}  // namespace brindal::platform
