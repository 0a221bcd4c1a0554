#include "updates/preference_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brindal::updates {
namespace {

namespace fs = std::filesystem;

class PreferenceFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "preference-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    fs::path file() const { return m_dir / "com.pellatov.brindal" / "updates.json"; }
    void write_file(std::string_view bytes) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read_file() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path m_dir;
};

TEST(PreferenceContent, SaysTrueOrFalseAndNothingElse) {
    EXPECT_EQ("{\"automatic\":true}\n", update_preference_content(true));
    EXPECT_EQ(19u, update_preference_content(true).size());
    EXPECT_EQ("{\"automatic\":false}\n", update_preference_content(false));
    EXPECT_EQ(20u, update_preference_content(false).size());
}

TEST(PreferenceContent, OnlyABooleanMemberOfAnObjectCounts) {
    struct Case {
        std::string bytes;
        bool automatic;
    };
    const std::vector<Case> cases = {
        {"{\"automatic\":false}\n", false},
        {"{\"automatic\":false}", false},
        {"\n\r\n \t{\"automatic\":false}\n\n\n", false},
        {"{\"theme\":\"dark\",\"automatic\":false,\"n\":[1,{}]}", false},
        {"{ \"automatic\" : true }", true},
        {"{\"automatic\":\"false\"}", true},
        {"{\"automatic\":0}", true},
        {"{\"automatic\":null}", true},
        {"{\"automatic\":[false]}", true},
        {"{\"automatic\":{}}", true},
        {"{\"Automatic\":false}", true},
        {"{}", true},
        {"[false]", true},
        {"[{\"automatic\":false}]", true},
        {"false", true},
        {"\"false\"", true},
        {"", true},
        {"   \n", true},
        {"{\"automatic\":false}x", true},
        {"{\"automatic\":false}\n{}", true},
        {"{\"automatic\":false,}", true},
        {"{\"automatic\":false} // off", true},
        {"\xEF\xBB\xBF{\"automatic\":false}", true},
        {"{\"automatic\":false,\"name\":\"\xFF\"}", true},
        {"{\"automatic\":false,\"name\":\"\xC3\xA9\"}", false},
        {std::string("{\"automatic\":false}\0", 20), true},
        {"\f{\"automatic\":false}", true},
    };
    for (const auto& [bytes, automatic] : cases)
        EXPECT_EQ(automatic, parse_update_preference(bytes)) << bytes;
}

TEST_F(PreferenceFile, AMissingOrUnreadableFileReadsAsOn) {
    EXPECT_TRUE(read_update_preference(std::nullopt));
    EXPECT_TRUE(read_update_preference(file()));
    fs::create_directories(file());
    EXPECT_TRUE(read_update_preference(file()));
}

TEST_F(PreferenceFile, AFileIsReadWholeUpToOneMebibyte) {
    const std::string off = "{\"automatic\":false}";
    const std::pair<size_t, bool> cases[] = {
        {1000, false}, {100 * 1024, false}, {1024 * 1024, false}, {1024 * 1024 + 1, true}};
    for (const auto& [size, automatic] : cases) {
        write_file(off + std::string(size - off.size(), ' '));
        EXPECT_EQ(automatic, read_update_preference(file())) << size;
    }
}

TEST_F(PreferenceFile, AFifoInThePlaceOfTheFileReadsAsOnWithoutWaiting) {
    fs::create_directories(file().parent_path());
    ASSERT_EQ(0, mkfifo(file().c_str(), 0600));
    // A writer holding the FIFO open with the off content waiting in it: a
    // reader that took FIFOs would answer off, one that blocked would not return.
    int writer = ::open(file().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(20, ::write(writer, "{\"automatic\":false}\n", 20));
    EXPECT_TRUE(read_update_preference(file()));
    ::close(writer);
    // Nobody at the other end: opening a FIFO blocking would wait for a writer.
    EXPECT_TRUE(read_update_preference(file()));
}

TEST_F(PreferenceFile, WritingCreatesTheMissingDirectoriesAndReadsBack) {
    mode_t old_mask = umask(0);
    EXPECT_TRUE(write_update_preference(file(), false).ok());
    umask(old_mask);
    EXPECT_EQ("{\"automatic\":false}\n", read_file());
    // The program's own folder is the user's alone, whatever the umask.
    EXPECT_EQ(fs::perms::owner_all, fs::status(file().parent_path()).permissions());
    EXPECT_EQ(fs::perms(0666), fs::status(file()).permissions());
    EXPECT_FALSE(read_update_preference(file()));

    // A longer old content is replaced whole, not overwritten in part.
    write_file("{\"automatic\":false, \"other\": \"a long value\"}\n");
    EXPECT_TRUE(write_update_preference(file(), true).ok());
    EXPECT_EQ("{\"automatic\":true}\n", read_file());
    EXPECT_TRUE(read_update_preference(file()));
}

TEST_F(PreferenceFile, AFailedWriteIsItsErrorAndAnAbsentPathSucceedsSilently) {
    fs::create_directories(file());
    ::testing::internal::CaptureStderr();
    auto failed = write_update_preference(file(), false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ("Is a directory (os error 21)", failed.error());
    EXPECT_TRUE(write_update_preference(std::nullopt, false).ok());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST_F(PreferenceFile, ADirectoryThatCannotBeCreatedShowsInTheWrite) {
    write_file("");
    auto failed = write_update_preference(file() / "updates.json", true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ("Not a directory (os error 20)", failed.error());
}

}  // namespace
}  // namespace brindal::updates
