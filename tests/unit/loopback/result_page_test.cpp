#include "loopback/result_page.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

using brindal::loopback::callback_response;
using brindal::loopback::CallbackOutcome;
using brindal::loopback::result_page;

namespace {

struct PageCase {
    CallbackOutcome outcome;
    size_t page_length;
    size_t response_length;
    std::string_view last_line;
};

std::string read_fixture(std::string_view name) {
    std::ifstream file(std::string(BRINDAL_TEST_FIXTURES_DIR) + "/loopback/" + std::string(name),
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ResultPage, BothResponsesAreTheFixturesByteForByte) {
    const std::string signed_in = read_fixture("signed-in.http");
    const std::string not_completed = read_fixture("not-completed.http");
    ASSERT_EQ(signed_in.size(), 1394u);
    ASSERT_EQ(not_completed.size(), 1406u);
    EXPECT_EQ(callback_response(CallbackOutcome::SignedIn), signed_in);
    EXPECT_EQ(callback_response(CallbackOutcome::NotCompleted), not_completed);
}

TEST(ResultPage, HasEighteenAsciiLinesAndTheExactLengths) {
    const PageCase cases[] = {
        {CallbackOutcome::SignedIn, 1269, 1394,
         "<h1>You're signed in</h1><p>Brindal has it from here. You can close this "
         "tab.</p></main></body></html>"},
        {CallbackOutcome::NotCompleted, 1281, 1406,
         "<h1>That didn't complete</h1><p>Nothing was signed in. Try again from the Brindal window.</p>"
         "</main></body></html>"},
    };
    for (const auto& c : cases) {
        std::string page = result_page(c.outcome);
        EXPECT_EQ(page.size(), c.page_length);
        EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 17);
        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](char ch) { return ch > 0 && ch < 0x7F; }));
        EXPECT_TRUE(page.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n"));
        EXPECT_NE(page.find("<svg viewBox=\"0 0 100 100\" xmlns=\"http://www.w3.org/2000/svg\" "
                            "aria-label=\"Brindal\" role=\"img\">\n"),
                  std::string::npos);
        EXPECT_EQ(std::string_view(page).substr(page.rfind('\n') + 1), c.last_line);

        std::string response = callback_response(c.outcome);
        EXPECT_EQ(response.size(), c.response_length);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(c.page_length) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(response, head + page);
    }
}

}  // namespace
