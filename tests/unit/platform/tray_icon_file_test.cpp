/*
 * Tests for the tray icon helpers. make_tray_icon_dir must create a fresh private directory under
 * XDG_RUNTIME_DIR, or under GLib's temporary directory when that variable is unusable.
 * write_tray_icon must turn a straight-alpha RGBA buffer into a PNG whose pixels read back
 * unchanged through gdk-pixbuf, and must refuse a buffer whose length does not match its size. The
 * indicator loader must report every library it could not use. The fixture points XDG_RUNTIME_DIR
 * at a scratch directory for each test and puts the old value back afterwards.
 */
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/tray/indicator_library.h"
#include "platform/tray/tray_icon_file.h"

using namespace brindal::platform;
namespace fs = std::filesystem;

namespace {

// A 3x2 image whose every pixel differs, half of them partly transparent.
std::vector<uint8_t> sample_pixels() {
    std::vector<uint8_t> rgba;
    // Six pixels of four bytes make 24 bytes for 3x2. Odd indices get alpha 255 and even ones get
    // 0, 80 and 160, so premultiplying or dropping alpha would change the bytes read back.
    for (uint8_t i = 0; i < 6; ++i) {
        rgba.insert(rgba.end(),
                    {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i), uint8_t(i % 2 ? 255 : 40 * i)});
    }
    return rgba;
}

class TrayIconDir : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created path afterwards.
        char pattern[] = "/tmp/tray-icon-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_runtime = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // An unset variable and an empty one both leave m_old_runtime empty, so TearDown unsets
        // the variable in either case.
        if (old) m_old_runtime = old;
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    }
    void TearDown() override {
        if (m_old_runtime.empty()) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            setenv("XDG_RUNTIME_DIR", m_old_runtime.c_str(), 1);
        }
        fs::remove_all(m_runtime);
    }
    fs::path m_runtime;
    std::string m_old_runtime;
};

}  // namespace

TEST_F(TrayIconDir, IsPrivateAndUnderTheRuntimeDirectory) {
    auto first = make_tray_icon_dir();
    auto second = make_tray_icon_dir();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    // The directory lies directly in the runtime directory, and two calls give two different
    // directories.
    EXPECT_EQ(first.value().parent_path(), m_runtime);
    EXPECT_NE(first.value(), second.value());
    struct stat info {};
    ASSERT_EQ(stat(first.value().c_str(), &info), 0);
    // Only the permission bits are compared: owner read, write and search, nothing for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TrayIconDir, FallsBackToTheTemporaryDirectory) {
    // Empty, relative and nonexistent values each fall back to g_get_tmp_dir().
    for (const char* runtime : {"", "relative/dir", "/no/such/runtime/dir"}) {
        setenv("XDG_RUNTIME_DIR", runtime, 1);
        auto dir = make_tray_icon_dir();
        ASSERT_TRUE(dir.ok()) << dir.error();
        EXPECT_EQ(dir.value().parent_path(), fs::path(g_get_tmp_dir())) << runtime;
        // Each fallback directory lies outside m_runtime, so TearDown would not remove it.
        fs::remove_all(dir.value());
    }
}

TEST_F(TrayIconDir, PngKeepsSizeAndStraightAlphaPixels) {
    auto pixels = sample_pixels();
    auto file = write_tray_icon(m_runtime, 7, RgbaImage{pixels, 3, 2});
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file.value(), m_runtime / "icon-7.png");

    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) read = gdk_pixbuf_new_from_file(file.value().c_str(), &error);
    ASSERT_TRUE(read) << error->message;
    ASSERT_EQ(gdk_pixbuf_get_width(read), 3);
    ASSERT_EQ(gdk_pixbuf_get_height(read), 2);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(read));
    int stride = gdk_pixbuf_get_rowstride(read);
    const guchar* data = gdk_pixbuf_read_pixels(read);
    std::vector<uint8_t> back;
    // The row stride may pad a row beyond its 3 * 4 = 12 pixel bytes, so only the first 12 bytes
    // of each row are copied.
    for (int y = 0; y < 2; ++y) back.insert(back.end(), data + y * stride, data + y * stride + 12);
    EXPECT_EQ(back, pixels);
}

TEST_F(TrayIconDir, ImageOfTheWrongSizeIsRefused) {
    auto pixels = sample_pixels();
    // 2x2 needs 16 bytes but gets 24, 0x0 needs none but gets 24, and 3x2 needs 24 but gets none:
    // each length is wrong for its size.
    for (auto image : {RgbaImage{pixels, 2, 2}, RgbaImage{pixels, 0, 0}, RgbaImage{{}, 3, 2}}) {
        auto file = write_tray_icon(m_runtime, 1, image);
        EXPECT_FALSE(file.ok());
    }
    // A refused image must leave no partial file behind.
    EXPECT_TRUE(fs::is_empty(m_runtime));
}

TEST(IndicatorLibrary, MissingLibrariesGiveAnErrorNamingEach) {
    // The first name cannot be loaded, and the second loads but lacks the symbol, so the error
    // must name both failures.
    const char* names[] = {"libno-such-indicator.so.1", "libc.so.6"};
    auto loaded = load_indicator_library(names);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("libno-such-indicator.so.1"), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find("libc.so.6 lacks app_indicator_new_with_path"), std::string::npos)
        << loaded.error();
}

TEST(IndicatorLibrary, LoadsTheInstalledLibrary) {
    // Depends on the indicator library installed where the tests run.
    auto loaded = indicator_library();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_TRUE(loaded.value().new_with_path);
}
