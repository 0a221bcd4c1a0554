/*
 * Tests process-level helpers: single-instance names derived from the identifier, the launch
 * record, the child environment snapshot, and the bundle kind read from a marker section. The
 * launch record test copies a separate probe program into a temporary folder, runs it and compares
 * the three lines it prints.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "platform/process/bundle.h"
#include "platform/process/process.h"
#include "platform/single_instance/single_instance.h"

namespace brindal::platform {
namespace {

TEST(SingleInstance, NamesFollowTheIdentifier) {
    // The bus name appends .SingleInstance. The object path turns dots into slashes under one
    // leading slash and hyphens into underscores, and adds no second slash to a name that already
    // starts with one.
    EXPECT_EQ("com.pellatov.brindal.SingleInstance", single_instance_bus_name("com.pellatov.brindal"));
    EXPECT_EQ("/com/pellatov/brindal/SingleInstance",
              single_instance_object_path(single_instance_bus_name("com.pellatov.brindal")));
    EXPECT_EQ("/org/my_app/x/SingleInstance", single_instance_object_path("org.my-app.x.SingleInstance"));
    EXPECT_EQ("/already/rooted", single_instance_object_path("/already.rooted"));
}

// A package tool renames the new release over the running executable; the
// record still names the file the program was started from, not the
// deleted one the kernel names from then on.
TEST(LaunchRecord, KeepsTheExecutableAfterANewFileIsRenamedOverIt) {
    // The process id in the folder name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("launch-record-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto program = dir / "brindal-desktop";
    std::filesystem::copy_file(BRINDAL_TEST_PROBE, program);

    std::string output;
    FILE* probe = popen(program.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, probe)) > 0;) output.append(buffer, n);
    // pclose gives 0 only when the probe exited with 0, which it does only after a successful
    // rename and a complete record.
    ASSERT_EQ(0, pclose(probe)) << output;
    std::filesystem::remove_all(dir);

    std::istringstream lines(output);
    std::string recorded, now, first_argument;
    std::getline(lines, recorded);
    std::getline(lines, now);
    std::getline(lines, first_argument);
    // The kernel appends " (deleted)" to /proc/self/exe once the running file's name points to
    // another file.
    EXPECT_EQ(program.string() + " (deleted)", now) << "the rename did not take the running file's name";
    EXPECT_EQ(program.string(), recorded);
    EXPECT_EQ(program.string(), first_argument);
}

// An AppImage runtime names its file; an empty variable counts as unset.
TEST(LaunchRecord, KeepsTheAppImage) {
    setenv("APPIMAGE", "/opt/Brindal.AppImage", 1);
    // record_launch reads APPIMAGE again on each call, so the second call sees the emptied value.
    LaunchRecord record = record_launch();
    EXPECT_EQ(std::filesystem::path("/opt/Brindal.AppImage"), record.appimage);

    setenv("APPIMAGE", "", 1);
    record = record_launch();
    EXPECT_EQ(std::nullopt, record.appimage);
}

// Packaging patches the one marker byte of a copy; every value maps to its
// kind and anything unknown stays unknown.
TEST(ChildEnvironment, IsTheOneAtStartWithoutThisLaunchsStartUpNotification) {
    setenv("BRINDAL_TEST_USERS_OWN", "kept", 1);
    setenv("DESKTOP_STARTUP_ID", "this-launch", 1);
    setenv("XDG_ACTIVATION_TOKEN", "this-launch", 1);
    // The snapshot is taken here, so the variable set later and the change to the existing one are
    // not seen, and the two start-up notification variables are left out.
    record_start_environment();
    setenv("BRINDAL_TEST_SET_LATER", "1", 1);
    setenv("BRINDAL_TEST_USERS_OWN", "changed", 1);
    std::vector<std::string> entries;
    for (char* const* entry = child_environment(); *entry; ++entry) entries.emplace_back(*entry);
    // Entries are matched by prefix, so PATH= only checks that PATH is present.
    auto has = [&](std::string_view prefix) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::string& e) { return e.starts_with(prefix); });
    };
    EXPECT_TRUE(has("BRINDAL_TEST_USERS_OWN=kept"));
    EXPECT_TRUE(has("PATH="));
    EXPECT_FALSE(has("BRINDAL_TEST_SET_LATER="));
    EXPECT_FALSE(has("DESKTOP_STARTUP_ID="));
    EXPECT_FALSE(has("XDG_ACTIVATION_TOKEN="));
}

TEST(BundleMarker, ReadsThePatchedByteOfACopy) {
    auto dir = std::filesystem::temp_directory_path() / ("bundle-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_EQ(BundleType::Unknown, bundle_type_of(BRINDAL_TEST_PROGRAM));
    const std::pair<int, BundleType> cases[] = {{0, BundleType::Deb},
                                                {1, BundleType::Rpm},
                                                {2, BundleType::AppImage},
                                                {4, BundleType::Nsis},
                                                {7, BundleType::Unknown}};
    for (auto [byte, kind] : cases) {
        auto marker = dir / "marker";
        std::ofstream(marker, std::ios::binary).put(static_cast<char>(byte));
        auto copy = dir / "program";
        // objcopy writes a copy whose .bundle_type section holds the one-byte marker file; values
        // 0, 1, 2 and 4 map to kinds, and 7 maps to Unknown.
        std::string command = "objcopy --update-section .bundle_type=" + marker.string() + " " +
                              std::string(BRINDAL_TEST_PROGRAM) + " " + copy.string();
        ASSERT_EQ(0, std::system(command.c_str()));
        EXPECT_EQ(kind, bundle_type_of(copy)) << byte;
    }
    // A missing file and a one-byte file with no such section also give Unknown.
    EXPECT_EQ(BundleType::Unknown, bundle_type_of(dir / "missing"));
    EXPECT_EQ(BundleType::Unknown, bundle_type_of(dir / "marker"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brindal::platform
