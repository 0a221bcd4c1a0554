/*
 * Checks the context built by generated_context against the expected product identity, packaging
 * settings, updater settings and permission counts, and checks the bundled icon files on disk by
 * their headers. Each test builds its own context, from either the embedded asset table or an
 * empty AssetTable, so tests share no state. The content security policy is compared both as a
 * string assembled from the build-time service host and, when that host equals one fixed value, as
 * a full literal.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/build_config.h"

namespace brindal::context {
namespace {

// Reads a file under the source tree as raw bytes; a file that cannot be opened yields an empty
// string, which the size assertions in the icon test then report.
std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(BRINDAL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes starting at at as an unsigned big-endian integer, so bytes 00 00 01 00 give
// 256. bytes.at throws when fewer than four bytes remain, which is why callers assert a minimum
// size first.
uint32_t big_endian(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // The cast to unsigned char keeps a high byte such as 0x89 from sign-extending into the upper
    // bits.
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

TEST(AppContext, ConfigurationHoldsTheProgramsIdentityAndPolicy) {
    const AppContext context = generated_context(embedded_asset_table());
    const AppConfig& config = context.config;
    const std::string host(build_config::kServiceHost);

    EXPECT_EQ(config.product_name, "Brindal");
    EXPECT_EQ(config.version, "0.2.0");
    EXPECT_EQ(config.identifier, "com.pellatov.brindal");
    EXPECT_EQ(config.content_security_policy,
              "default-src 'none'; connect-src https://" + host + " https://www." + host +
                  "; img-src 'self' data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                  "form-action 'none'; base-uri 'none'");
    // Repeating the policy as one literal means a mistake in the concatenation above cannot hide a
    // wrong policy for this host.
    if (host == "brindal.ai") {
        EXPECT_EQ(
            config.content_security_policy,
            "default-src 'none'; connect-src https://brindal.ai https://www.brindal.ai; img-src 'self' "
            "data:; "
            "style-src 'unsafe-inline'; script-src 'unsafe-inline'; form-action 'none'; base-uri 'none'");
    }
    EXPECT_EQ(config.frontend_folder, "../shell");
    EXPECT_EQ(config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(config.package_release, "1");
    EXPECT_EQ(config.macos_minimum_system_version, "10.13");
    EXPECT_EQ(config.ios_minimum_system_version, "14.0");
    EXPECT_EQ(config.android_min_sdk, 24u);
    EXPECT_EQ(config.dmg_window_width, 660u);
    EXPECT_EQ(config.dmg_window_height, 400u);
    // Positions are x,y pairs in the disk image window, both icons on the same row 170.
    EXPECT_EQ(config.dmg_app_position, (std::pair<int32_t, int32_t>{180, 170}));
    EXPECT_EQ(config.dmg_applications_folder_position, (std::pair<int32_t, int32_t>{480, 170}));
}

// plugin_settings holds ordered_json, so dump() keeps insertion order; the expected string pins
// endpoints, pubkey, windows in exactly that order.
TEST(AppContext, UpdaterSettingsAreTheOnlyPluginSettingsWithTheirKeysInOrder) {
    // An empty asset table is enough, since only configuration is read here.
    const AppContext context = generated_context(AssetTable());
    ASSERT_EQ(context.config.plugin_settings.size(), 1u);
    const nlohmann::ordered_json& updater = context.config.plugin_settings.at("updater");

    const std::string pubkey(build_config::kUpdaterPubkey);
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(updater.dump(), R"({"endpoints":["https://)" + std::string(build_config::kServiceHost) +
                                  R"(/download/latest.json"],"pubkey":")" + pubkey +
                                  R"(","windows":{"installMode":"passive"}})");
}

TEST(AppContext, PackageAndIconAndPermissionDataAreFilledIn) {
    const AppContext context = generated_context(embedded_asset_table());
    const AppPackage& package = context.package;
    EXPECT_EQ(package.name, "Brindal");
    EXPECT_EQ(package.version.major, 0u);
    EXPECT_EQ(package.version.minor, 2u);
    EXPECT_EQ(package.version.patch, 0u);
    EXPECT_TRUE(package.version.pre.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.authors, "Pellatov AI");
    EXPECT_EQ(package.description, "Brindal for the desktop");
    EXPECT_EQ(package.package_name, "brindal-desktop");

    // 4096 bytes is 32 × 32 pixels × 4 RGBA bytes.
    EXPECT_EQ(context.default_window_icon.width, 32u);
    EXPECT_EQ(context.default_window_icon.height, 32u);
    EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);

    EXPECT_TRUE(context.assets.asset_bytes("/index.html"));
    // Pinning both counts makes any added or removed manifest or command fail this test.
    EXPECT_EQ(context.authority.manifests.size(), 15u);
    EXPECT_EQ(context.authority.allowed_commands.size(), 92u);
}

TEST(BundleIcons, ExistInTheirFormatsAndSizes) {
    struct Png {
        const char* path;
        uint32_t side;
    };
    for (const Png& png : {Png{"desktop/icons/32x32.png", 32}, Png{"desktop/icons/128x128.png", 128},
                           Png{"desktop/icons/128x128@2x.png", 256}}) {
        const std::string bytes = read_source_file(png.path);
        // The PNG signature is 8 bytes and IHDR stores width and height big-endian at offsets 16
        // and 20, so at least 24 bytes are needed before reading them.
        ASSERT_GT(bytes.size(), 24u) << png.path;
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << png.path;
        EXPECT_EQ(big_endian(bytes, 16), png.side) << png.path;
        EXPECT_EQ(big_endian(bytes, 20), png.side) << png.path;
    }
    const std::string icns = read_source_file("desktop/icons/icon.icns");
    ASSERT_GT(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // An icns header stores the total file length right after the four-byte magic, so it must
    // equal the file size.
    EXPECT_EQ(big_endian(icns, 4), icns.size());
    const std::string ico = read_source_file("desktop/icons/icon.ico");
    ASSERT_GT(ico.size(), 6u);
    // An ICO header begins with a zero reserved word followed by type 1, little-endian.
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
}

}  // namespace
}  // namespace brindal::context
