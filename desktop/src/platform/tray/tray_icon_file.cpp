/*
 * Creates a private temporary directory per tray and writes its icons there as PNG files. Each
 * file is named by tray_icon_name, the same name given to the indicator. The directory goes under
 * XDG_RUNTIME_DIR when that is an absolute, existing directory, and under GLib's temp directory
 * otherwise.
 */
#include "platform/tray/tray_icon_file.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/text.h"

namespace brindal::platform {

namespace {

// An upper bound on each side, which keeps the pixbuf's int stride and sizes small; 4096 wide
// gives a stride of 16384.
constexpr uint32_t kLargestSide = 4096;

std::filesystem::path icon_dir_base() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative, unset or non-directory value is ignored.
    if (runtime && runtime[0] == '/') {
        std::error_code error;
        if (std::filesystem::is_directory(runtime, error)) return runtime;
    }
    return g_get_tmp_dir();
}

}  // namespace

Result<std::filesystem::path> make_tray_icon_dir() {
    const char* program = g_get_prgname();
    std::string pattern =
        (icon_dir_base() / ((program ? std::string(program) + "-" : std::string()) + "tray-XXXXXX"));
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        // The message names the parent directory by cutting the pattern at its last slash.
        return make_error("could not create a directory for the tray icon in " +
                          pattern.substr(0, pattern.rfind('/')) + ": " + text::os_error_text(errno));
    }
    return std::filesystem::path(buffer.data());
}

std::string tray_icon_name(unsigned serial) {
    return "icon-" + std::to_string(serial);
}

Result<std::filesystem::path> write_tray_icon(const std::filesystem::path& dir, unsigned serial,
                                              const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide)
        return make_error("the tray icon's size " + std::to_string(image.width) + "x" +
                          std::to_string(image.height) + " is not usable");
    // Widened to 64 bits before multiplying; a 16x16 icon must have exactly 1024 bytes.
    if (uint64_t(image.width) * image.height * 4 != image.rgba.size())
        return make_error("the tray icon has " + std::to_string(image.rgba.size()) + " bytes for " +
                          std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels");

    // The pixbuf only borrows the bytes, and saving does not change them.
    g_autoptr(GdkPixbuf) pixbuf =
        gdk_pixbuf_new_from_data(const_cast<guchar*>(image.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                 int(image.width), int(image.height), int(image.width * 4), nullptr, nullptr);
    // The serial picks the file, so each new serial writes a separate file beside the previous
    // one.
    std::filesystem::path file = dir / (tray_icon_name(serial) + ".png");
    g_autoptr(GError) error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr))
        return make_error("could not write the tray icon " + file.string() + ": " + error->message);
    return file;
}

}  // namespace brindal::platform
