/*
 * Tests for the window-state file format and its geometry helpers. parse_window_states reads a
 * JSON object that maps labels to records, in either an object form or a ten-value array form, and
 * rejects the whole text for any broken rule. write_window_states produces a fixed layout that
 * matches a golden fixture byte for byte and reads back the same. WindowStateTable keeps labels in
 * insertion order. corner_on_monitor, place_within and fit_within are checked against tables of
 * hand-worked geometry. A fixture with a scratch directory covers reading and writing the file
 * itself, including missing, special and oversized files.
 */
#include "platform/window_state/window_state_file.h"
#include "platform/window/placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brindal::platform {
namespace {

namespace fs = std::filesystem;

// Every field gets a distinct value, with a negative y, so two fields read into each other's
// places would show.
constexpr const char* kMain =
    R"({"main": {"width": 1120, "height": 800, "x": 10, "y": -20, "prev_x": 1, "prev_y": 2,)"
    R"( "maximized": true, "visible": false, "decorated": true, "fullscreen": false}})";

// Reads in binary mode so the bytes compare exactly, line ends included.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The file's own words for one entry, with one spot to change.
std::string main_entry(const std::string& members) {
    return R"({"main": {)" + members + "}}";
}
// The ten members in record order. The failure cases below replace one substring of this text.
constexpr const char* kTenMembers =
    R"("width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6, "maximized": false,)"
    R"( "visible": true, "decorated": true, "fullscreen": false)";

TEST(WindowStateReader, TakesTheObjectFormWithEveryField) {
    auto table = parse_window_states(kMain);
    ASSERT_TRUE(table.ok()) << table.error();
    const SavedWindowRecord* main = table.value().find("main");
    ASSERT_NE(main, nullptr);
    // The aggregate lists fields in the order width, height, x, y, prev_x, prev_y, maximized,
    // visible, decorated, fullscreen.
    EXPECT_EQ(*main, (SavedWindowRecord{1120, 800, 10, -20, 1, 2, true, false, true, false}));
}

TEST(WindowStateReader, AcceptsTheseTexts) {
    struct Case {
        const char* name;
        std::string text;
        SavedWindowRecord expected;
    };
    // The array form takes its values by position in that same order. The limit case shows that
    // width and height are unsigned 32-bit while x, y, prev_x and prev_y are signed 32-bit.
    const Case cases[] = {
        {"array form in field order",
         R"({"main": [7, 8, -9, 10, -11, 12, true, false, false, true]})",
         {7, 8, -9, 10, -11, 12, true, false, false, true}},
        {"keys in another order and unknown keys of every kind skipped",
         R"({"main": {"fullscreen": false, "extra": {"a": [1, {"width": "x"}]}, "width": 1, "height": 2,)"
         R"( "x": 3, "y": 4, "prev_x": 5, "prev_y": 6, "maximized": false, "list": [[]], "visible": true,)"
         R"( "decorated": true, "note": "hi", "n": null, "f": 1.5}})",
         {1, 2, 3, 4, 5, 6, false, true, true, false}},
        {"white space after the object",
         main_entry(kTenMembers) + " \t\r\n",
         {1, 2, 3, 4, 5, 6, false, true, true, false}},
        {"the 32-bit limits",
         R"({"main": [4294967295, 0, -2147483648, 2147483647, -2147483648, 2147483647, false, true, true, false]})",
         {4294967295u, 0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, false, true, true, false}},
    };
    for (const auto& c : cases) {
        auto table = parse_window_states(c.text);
        ASSERT_TRUE(table.ok()) << c.name << ": " << table.error();
        // Exactly one entry, so unknown keys inside an entry never become entries of their own.
        ASSERT_EQ(table.value().entries().size(), 1u) << c.name;
        EXPECT_EQ(*table.value().find("main"), c.expected) << c.name;
    }
    // An empty object, with white space around it, is an empty table rather than an error.
    auto empty = parse_window_states(" {} ");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}

TEST(WindowStateReader, RejectsTheWholeTextForAnyBrokenRule) {
    const std::string valid = main_entry(kTenMembers);
    // Replaces the first occurrence. The EXPECT_NE names a search text that a case mistyped.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // 100000 open arrays under a key the reader otherwise skips. The closed variant must fail too,
    // so skipping unknown values is bounded in depth as well.
    const std::string deep_unknown = R"({"main": {"deep": )" + std::string(100000, '[');
    const std::pair<const char*, std::string> cases[] = {
        {"a key missing", with(R"(, "fullscreen": false)", "")},
        {"a key twice", with(R"("width": 1,)", R"("width": 1, "width": 1,)")},
        {"a label twice",
         R"({"main": [1,2,3,4,5,6,false,true,true,false], "main": [1,2,3,4,5,6,false,true,true,false]})"},
        {"a string for a number", with(R"("width": 1)", R"("width": "1")")},
        {"a number for a boolean", with(R"("maximized": false)", R"("maximized": 0)")},
        {"null for a value", with(R"("x": 3)", R"("x": null)")},
        {"a fraction for a number", with(R"("height": 2)", R"("height": 2.0)")},
        {"an exponent for a number", with(R"("height": 2)", R"("height": 1e3)")},
        {"a negative width", with(R"("width": 1)", R"("width": -1)")},
        {"a width over 32 bits", with(R"("width": 1)", R"("width": 4294967296)")},
        {"an x over 32 bits", with(R"("x": 3)", R"("x": 2147483648)")},
        {"an x under 32 bits", with(R"("x": 3)", R"("x": -2147483649)")},
        {"a number past 64 bits", with(R"("y": 4)", R"("y": 18446744073709551616)")},
        {"an object for a number", with(R"("y": 4)", R"("y": {})")},
        {"text after the object", valid + " x"},
        {"a second object after the object", valid + "{}"},
        {"nine values in the array form", R"({"main": [1,2,3,4,5,6,false,true,true]})"},
        {"eleven values in the array form", R"({"main": [1,2,3,4,5,6,false,true,true,false,1]})"},
        {"a value of the wrong type in the array form", R"({"main": [1,2,3,4,5,6,false,true,true,0]})"},
        {"an entry that is a number", R"({"main": 1})"},
        {"an entry that is null", R"({"main": null})"},
        {"a top level that is an array", R"([{"main": [1,2,3,4,5,6,false,true,true,false]}])"},
        {"a top level that is a string", R"("main")"},
        {"a top level that is null", "null"},
        {"an empty text", ""},
        {"only white space", " \n"},
        {"an unclosed object", R"({"main": )"},
        {"binary bytes", std::string("\x00\xff\xfe\x7f{\x01", 6)},
        {"invalid UTF-8 in a label", "{\"ma\xffin\": [1,2,3,4,5,6,false,true,true,false]}"},
        {"a byte-order mark", "\xEF\xBB\xBF" + valid},
        {"a comment", "/* c */" + valid},
        {"deeply nested under an unknown key", deep_unknown + std::string(100000, ']') + "}}"},
        {"deeply nested and unclosed", deep_unknown},
        {"a deeply nested top level", std::string(100000, '[')},
    };
    // Each case must fail as a whole. No partial table is returned.
    for (const auto& [name, text] : cases) {
        auto table = parse_window_states(text);
        EXPECT_FALSE(table.ok()) << name;
    }
}

TEST(WindowStateWriter, WritesTheGoldenFileByteForByte) {
    const std::string golden = read_bytes(fs::path(WINDOW_STATE_FIXTURES) / "two-windows.json");
    // An empty read means the fixture was not found, and the writer's output would not match it.
    ASSERT_FALSE(golden.empty());
    WindowStateTable table;
    table.set("main", {1120, 800, 64, 48, 10, 20, true, false, true, false});
    // The second label contains spaces, and its record uses the 32-bit extremes, so the fixture
    // covers label quoting and number limits.
    table.set("left of the screen",
              {4294967295u, 1, -1920, INT32_MIN, -1, INT32_MAX, false, true, false, true});
    EXPECT_EQ(write_window_states(table), golden);

    // What the reader takes back is written out the same.
    auto reread = parse_window_states(golden);
    ASSERT_TRUE(reread.ok()) << reread.error();
    // Parsing the golden text and writing it again must give the same bytes.
    EXPECT_EQ(write_window_states(reread.value()), golden);
}

TEST(WindowStateWriter, WritesOneWindowInFourteenLinesAndAnEmptyTableAsBraces) {
    WindowStateTable table;
    // An empty table is just the two braces, with no newline.
    EXPECT_EQ(write_window_states(table), "{}");
    table.set("main", {});
    const std::string text = write_window_states(table);
    // Thirteen newlines make fourteen lines: the opening brace, the label line, ten members, the
    // entry's closing brace and the final brace. There is no trailing newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
    EXPECT_TRUE(text.starts_with("{\n  \"main\": {\n    \"width\": 0,\n"));
    EXPECT_TRUE(text.ends_with("    \"fullscreen\": false\n  }\n}"));
}

TEST(WindowStateWriter, EscapesLabelsAsJsonStrings) {
    WindowStateTable table;
    table.set("a\"b\\c\td/é", {});
    const std::string text = write_window_states(table);
    // The quote and the backslash are escaped, the tab becomes \t, and the slash and é stay as
    // they are.
    EXPECT_NE(text.find(R"("a\"b\\c\td/é": {)"), std::string::npos) << text;
    auto reread = parse_window_states(text);
    ASSERT_TRUE(reread.ok());
    EXPECT_NE(reread.value().find("a\"b\\c\td/é"), nullptr);
}

TEST(WindowStateTable, KeepsLabelsInInsertionOrder) {
    WindowStateTable table;
    table.set("zeta", {});
    table.set("alpha", {});
    // Setting an existing label replaces its record where it stands rather than moving it to the
    // end.
    table.set("zeta", {.width = 5});
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].label, "zeta");
    EXPECT_EQ(table.entries()[0].record.width, 5u);
    EXPECT_EQ(table.entries()[1].label, "alpha");
}

TEST(WindowStateRecord, OnlyTheAllDefaultRecordCountsAsNothingRemembered) {
    EXPECT_TRUE(is_default_record({}));
    // The all-default record has visible and decorated true, with every other field zero or false.
    EXPECT_TRUE(is_default_record({0, 0, 0, 0, 0, 0, false, true, true, false}));
    const SavedWindowRecord one_field_off[] = {
        {.width = 1},         {.height = 1},        {.x = -1},           {.y = 1},
        {.prev_x = 1},        {.prev_y = -1},       {.maximized = true}, {.visible = false},
        {.decorated = false}, {.fullscreen = true},
    };
    // Each record flips exactly one field away from the default.
    for (const auto& record : one_field_off) EXPECT_FALSE(is_default_record(record));
}

// Corners are (x, y), (x + width, y), (x, y + height) and (x + width, y + height), tested against
// the half-open monitor [left, left + width) x [top, top + height). So x = 100 on a 100-wide
// monitor is outside, and x = -10 with width 10 puts a corner on 0.
TEST(WindowStateMonitors, AnyCornerCountsWithLeftAndTopEdgesInside) {
    const std::vector<MonitorArea> one{{{0, 0}, {100, 100}}};
    const std::vector<MonitorArea> two{{{-1920, 0}, {1920, 1080}}, {{0, 0}, {100, 100}}};
    const std::vector<MonitorArea> far_right{{{2147483000, 0}, {1000, 100}}};
    struct Case {
        const char* name;
        SavedWindowRecord record;
        const std::vector<MonitorArea>& monitors;
        bool on;
    };
    const Case cases[] = {
        {"inside", {.width = 10, .height = 10, .x = 20, .y = 20}, one, true},
        {"top-left corner on the left and top edges", {.width = 10, .height = 10, .x = 0, .y = 0}, one, true},
        {"only the bottom-right corner, on the monitor's origin",
         {.width = 10, .height = 10, .x = -10, .y = -10},
         one,
         true},
        {"only the top-right corner, on the last row",
         {.width = 10, .height = 10, .x = -9, .y = 99},
         one,
         true},
        {"left corners on the right edge", {.width = 10, .height = 10, .x = 100, .y = 0}, one, false},
        {"top corners on the bottom edge", {.width = 10, .height = 10, .x = 0, .y = 100}, one, false},
        {"right corners just left of the left edge",
         {.width = 10, .height = 10, .x = -11, .y = 0},
         one,
         false},
        {"larger than the monitor, no corner on it",
         {.width = 300, .height = 300, .x = -100, .y = -100},
         one,
         false},
        {"on the second monitor at a negative x",
         {.width = 10, .height = 10, .x = -1920, .y = 500},
         two,
         true},
        {"between no monitors", {.width = 10, .height = 10, .x = 500, .y = 500}, two, false},
        {"sums past 32 bits", {.width = 4294967295u, .height = 1, .x = 2147483647, .y = 0}, far_right, true},
    };
    for (const auto& c : cases) EXPECT_EQ(corner_on_monitor(c.record, c.monitors), c.on) << c.name;
    // With no monitors, no corner can be on one.
    EXPECT_FALSE(corner_on_monitor({.width = 10, .height = 10}, {}));
}

TEST(WindowStatePlacement, MovesAWindowAsLittleAsNeededToLieWithinTheArea) {
    struct Case {
        const char* name;
        MonitorArea area;
        PhysicalPosition at;
        PhysicalSize size;
        PhysicalPosition placed;
    };
    // Each axis moves only as far as needed. 1280 - 1000 = 280 and 720 - 700 = 20 in the second
    // case. A window larger than the area keeps its left or top edge on the area's edge, as in the
    // last two cases.
    const Case cases[] = {
        {"inside", {{0, 0}, {1920, 1080}}, {300, 200}, {1000, 700}, {300, 200}},
        {"off the right edge of a smaller screen", {{0, 0}, {1280, 720}}, {300, 200}, {1000, 700}, {280, 20}},
        {"a strip in the bottom right corner", {{0, 0}, {1024, 768}}, {1000, 740}, {1000, 700}, {24, 68}},
        {"above the top, below a panel", {{0, 24}, {1920, 1056}}, {300, -700}, {1000, 700}, {300, 24}},
        {"left of a second monitor's area", {{1920, 0}, {1280, 1024}}, {1800, 10}, {400, 300}, {1920, 10}},
        {"as large as the area", {{0, 0}, {1280, 720}}, {50, 50}, {1280, 720}, {0, 0}},
        {"larger than the area: left and top inside",
         {{10, 20}, {1280, 720}},
         {500, 500},
         {2000, 900},
         {10, 20}},
        {"far off, in 64 bits", {{0, 0}, {1280, 720}}, {2147483000, -2147483000}, {4000000000u, 700}, {0, 0}},
    };
    for (const auto& c : cases) {
        const PhysicalPosition placed = place_within(c.area, c.at, c.size);
        EXPECT_EQ(c.placed.x, placed.x) << c.name;
        EXPECT_EQ(c.placed.y, placed.y) << c.name;
    }
}

TEST(WindowStatePlacement, MakesAWindowWhoseFrameIsLargerThanTheAreaSmallerDownToItsMinimum) {
    struct Case {
        const char* name;
        MonitorArea area;
        PhysicalSize frame;  // what the frame adds to each side's length
        PhysicalSize inner;
        PhysicalSize fitted;
    };
    constexpr PhysicalSize kMinimum{380, 480};
    // Each side becomes the area's length less the frame's, capped at the inner size. It never
    // goes below the smaller of the inner size and the minimum. Examples: 768 - 29 = 739; 1024 - 8
    // = 1016 and 572 - 33 = 539 under a panel; 400 - 33 = 367 is raised to 480; a frame wider than
    // the area gives the minimum; a 300x400 window under a 380x480 minimum keeps 300x400.
    const Case cases[] = {
        {"fits", {{0, 0}, {1600, 1000}}, {8, 33}, {1120, 800}, {1120, 800}},
        {"fits exactly", {{0, 0}, {1128, 833}}, {8, 33}, {1120, 800}, {1120, 800}},
        {"a title bar too tall for a laptop screen",
         {{0, 0}, {1366, 768}},
         {0, 29},
         {1120, 800},
         {1120, 739}},
        {"too large both ways, below a panel", {{0, 28}, {1024, 572}}, {8, 33}, {1120, 800}, {1016, 539}},
        {"never below the minimum", {{0, 0}, {640, 400}}, {8, 33}, {1120, 800}, {632, 480}},
        {"a frame larger than the area", {{0, 0}, {300, 20}}, {400, 40}, {1120, 800}, {380, 480}},
        {"already below the minimum stays", {{0, 0}, {200, 200}}, {0, 0}, {300, 400}, {300, 400}},
    };
    for (const auto& c : cases) {
        const PhysicalSize fitted = fit_within(c.area, c.frame, c.inner, kMinimum);
        EXPECT_EQ(c.fitted.width, fitted.width) << c.name;
        EXPECT_EQ(c.fitted.height, fitted.height) << c.name;
    }
}

class WindowStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/window-state-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // The file lives in a fresh scratch directory for each test.
    fs::path path() const { return m_dir / ".window-state.json"; }
    void write(const std::string& content) const { std::ofstream(path(), std::ios::binary) << content; }

    fs::path m_dir;
};

TEST_F(WindowStateFile, ReadsARegularFile) {
    write(kMain);
    auto table = read_window_state_file(path());
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_NE(table.value().find("main"), nullptr);
}

TEST_F(WindowStateFile, ReadsNothingFromWhatIsNotAGoodFile) {
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "missing";

    fs::create_directory(path());
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "a directory";
    fs::remove(path());

    // A link to a path that does not exist.
    fs::create_symlink(m_dir / "nowhere", path());
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "a dangling link";
    fs::remove(path());

    // Opening a FIFO for reading waits for a writer, so this case would hang unless the reader
    // refuses it first.
    ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "a FIFO, without blocking";
    fs::remove(path());

    write(
        std::string("\x7f"
                    "ELF\x02\x01\x01\x00\x00\xff",
                    10));
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "binary";

    // Well-formed but past the size bound: padded with white space.
    write(std::string(kMain) + std::string(kMaxWindowStateFileSize, ' '));
    EXPECT_FALSE(read_window_state_file(path()).ok()) << "huge";
}

TEST_F(WindowStateFile, WritingTruncatesAndLeavesNoNewline) {
    // 5000 bytes are longer than the written text, so a write without truncation would leave a
    // tail.
    write(std::string(5000, 'x'));
    WindowStateTable table;
    table.set("main", {.width = 3});
    ASSERT_TRUE(write_window_state_file(path(), table).ok());
    // The file holds exactly the writer's text, with no newline added.
    EXPECT_EQ(read_bytes(path()), write_window_states(table));

    fs::create_directory(m_dir / "dir.json");
    // A directory at the target path makes the write fail.
    EXPECT_FALSE(write_window_state_file(m_dir / "dir.json", table).ok());
}

}  // namespace
}  // namespace brindal::platform
