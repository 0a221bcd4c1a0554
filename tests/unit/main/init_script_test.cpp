#include "main/init_script.h"

#include <gtest/gtest.h>

namespace brindal::app {
namespace {

TEST(JsStringLiteral, EscapesOnlyQuotesBackslashesAndControls) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"", R"("")"},
        {"https://brindal.ai", R"("https://brindal.ai")"},
        {"\t", R"("\u0009")"},
        {"\n", R"("\n")"},
        {"\r", R"("\r")"},
        {"\x1f", R"("\u001f")"},
        {"\b\f", R"("\u0008\u000c")"},
        {"a\0b"sv, R"("a\u0000b")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"</script>", R"("</script>")"},
        {"\x7f \u2028\u2029 \u00e9\U0001F600", "\"\x7f \u2028\u2029 \u00e9\U0001F600\""},
        // Bytes that are not UTF-8 pass through as they are.
        {"\xff\xc3(", "\"\xff\xc3(\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(js_string_literal(c.text), c.expected);
    }
}

TEST(MainWindowInitScript, SetsTheGlobalToTheBaseUrl) {
    EXPECT_EQ(main_window_init_script("https://brindal.ai"),
              R"(window.__BRINDAL_APP_URL__ = "https://brindal.ai";)");
    EXPECT_EQ(main_window_init_script(""), R"(window.__BRINDAL_APP_URL__ = "";)");
}

}  // namespace
}  // namespace brindal::app
