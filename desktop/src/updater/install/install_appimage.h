// Replaces the AppImage file of this copy with a downloaded one. Any thread;
// blocks until the file is in place.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brindal::updater {

// Parks the old file in a private directory under the first of `candidates`
// on its file system, puts the new program at `appimage_path` (the bytes
// themselves, or the first regular AppImage file of a gzip-compressed tar
// archive), moves the old file back when that fails and removes the
// directory, which deletes the old file after a success.
Result<void> replace_appimage(std::string_view bytes, const std::filesystem::path& appimage_path,
                              const std::vector<std::filesystem::path>& candidates);

// Whether an archive entry's path names an AppImage: the last component
// (trailing slashes aside) ends in ".AppImage" after at least one other
// character, so ".AppImage" alone has no extension.
bool has_appimage_extension(std::string_view entry_path);

}  // namespace brindal::updater
