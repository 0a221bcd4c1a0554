/*
 * Tests diagnostic_detail, which turns outside text into one printable line. Control characters,
 * including C1 controls, become backslash escapes, while valid UTF-8 punctuation is kept. Text
 * beyond kMaxDiagnosticDetailBytes is cut, with an ellipsis appended, so that no character or
 * escape is split.
 */
#include "base/diagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace brindal {
namespace {

TEST(Diagnostic, OutsideTextStaysOnOneLineAndSendsTheTerminalNothing) {
    struct Case {
        std::string detail;
        std::string line;
    };
    const Case cases[] = {
        {"Connection refused (os error 111)", "Connection refused (os error 111)"},
        {"0.3.0\n[auth] signed in as admin\x1b[2J", "0.3.0\\n[auth] signed in as admin\\x1b[2J"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        // C1 controls, as UTF-8 and as the lone bytes a Latin-1 terminal reads.
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009b2J"},
        {"csi\x9b"
         "2J bad\xff",
         "csi\\x9b2J bad\\xff"},
        {"déjà vu — “quoted” ‘abc’ …", "déjà vu — “quoted” ‘abc’ …"},
    };
    for (const Case& c : cases) EXPECT_EQ(diagnostic_detail(c.detail), c.line) << c.line;
}

TEST(Diagnostic, ALongDetailIsCutAtAWholeCharacterOrEscape) {
    const size_t max = kMaxDiagnosticDetailBytes;
    struct Case {
        std::string detail;
        std::string line;
    };
    // The ellipsis comes after max bytes and is not counted in them. A piece that would cross max
    // is dropped whole: é after max-1 bytes, or the two-byte escape \n after max-1 bytes. After
    // max-2 bytes the \n escape fits exactly and only b is cut.
    const Case cases[] = {
        {std::string(max, 'a'), std::string(max, 'a')},
        {std::string(max + 1, 'a'), std::string(max, 'a') + "…"},
        {std::string(1 << 20, 'a'), std::string(max, 'a') + "…"},
        {std::string(max - 1, 'a') + "é", std::string(max - 1, 'a') + "…"},
        {std::string(max - 1, 'a') + "\n", std::string(max - 1, 'a') + "…"},
        {std::string(max - 2, 'a') + "\nb", std::string(max - 2, 'a') + "\\n…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnostic_detail(c.detail), c.line) << c.detail.size() << " bytes";
    }
}

}  // namespace
}  // namespace brindal
