/*
 * Tests parse_command_message and is_in_app_page. parse_command_message turns a page's JSON text
 * into a command name and an argument object, or refuses it with one reason after a shared prefix.
 * is_in_app_page decides whether a URI is the app's own page. Size and nesting limits get their
 * own test, including input far deeper than recursion could handle.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/page_commands/command_message.h"

namespace brindal::platform {
namespace {

TEST(CommandMessage, WellFormedCallKeepsItsCommandAndArguments) {
    auto call = parse_command_message(R"({"cmd":"plugin:window|title","args":{"label":"main","n":[1,2]}})");
    ASSERT_TRUE(call.ok()) << call.error();
    EXPECT_EQ(call.value().command, "plugin:window|title");
    EXPECT_EQ(call.value().args, nlohmann::json({{"label", "main"}, {"n", {1, 2}}}));

    auto bare = parse_command_message(R"({"cmd":"plugin:window-state|save_window_state"})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    // When args is absent it comes back as an empty object.
    EXPECT_EQ(bare.value().args, nlohmann::json::object());
}

TEST(CommandMessage, MalformedMessagesAreRefusedWithTheReason) {
    struct Case {
        std::string json;
        std::string error;
    };
    const std::string prefix = "Invalid command message: ";
    const std::string form = "\"cmd\" is not of the form plugin:NAME|COMMAND";
    // Text after a complete value counts as invalid JSON, args must be an object (null and arrays
    // are refused), and any key other than cmd and args is refused. The form check wants exactly
    // the plugin: prefix and one non-empty NAME and COMMAND split by a single bar. An embedded
    // NUL, newline, space, extra colon or non-ASCII letter, or a 65-character command, all fail
    // it.
    const Case cases[] = {
        {"", "not a JSON value"},
        {"{\"cmd\":", "not a JSON value"},
        {"{\"cmd\":\"plugin:app|version\"} trailing", "not a JSON value"},
        {R"("plugin:app|version")", "not an object"},
        {"null", "not an object"},
        {R"(["plugin:app|version"])", "not an object"},
        {"{}", "no \"cmd\""},
        {R"({"args":{}})", "no \"cmd\""},
        {R"({"cmd":5})", "\"cmd\" is not a string"},
        {R"({"cmd":null})", "\"cmd\" is not a string"},
        {R"({"cmd":"plugin:app|version","args":1})", "\"args\" is not an object"},
        {R"({"cmd":"plugin:app|version","args":null})", "\"args\" is not an object"},
        {R"({"cmd":"plugin:app|version","args":[]})", "\"args\" is not an object"},
        {R"({"cmd":"plugin:app|version","callback":1})", "only \"cmd\" and \"args\" may be given"},
        {R"({"cmd":""})", form},
        {R"({"cmd":"app|version"})", form},
        {R"({"cmd":"plugin:app"})", form},
        {R"({"cmd":"plugin:|version"})", form},
        {R"({"cmd":"plugin:app|"})", form},
        {R"({"cmd":"plugin:app|version|version"})", form},
        {R"({"cmd":"plugin:app||version"})", form},
        {R"({"cmd":"plugin:app|version\u0000"})", form},  // a C string would read "plugin:app|version"
        {R"({"cmd":"plugin:app|ver\u0000sion"})", form},
        {R"({"cmd":"plugin:app|version\n"})", form},
        {R"({"cmd":"plugin:app|version "})", form},
        {R"({"cmd":"plugin:core:app|version"})", form},
        {R"({"cmd":"plugin:app|v\u00e9rsion"})", form},
        {R"({"cmd":"plugin:app|)" + std::string(65, 'v') + R"("})", form},
    };
    for (const auto& c : cases) {
        auto call = parse_command_message(c.json);
        ASSERT_FALSE(call.ok()) << c.json;
        EXPECT_EQ(call.error(), prefix + c.error) << c.json;
    }
}

TEST(CommandMessage, SizeAndNestingAreBounded) {
    // The args string alone is kMaxCommandMessageBytes long, so the whole text exceeds the limit
    // by the length of its wrapper.
    std::string huge =
        R"({"cmd":"plugin:app|version","args":{"x":")" + std::string(kMaxCommandMessageBytes, 'x') + "\"}}";
    auto too_big = parse_command_message(huge);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error(), "Invalid command message: larger than 1048576 bytes");

    // For example, nested(2) gives args of {"a":{"a":1}}, so the whole message has three object
    // levels, one more than depth.
    auto nested = [](int depth) {
        std::string args;
        for (int i = 0; i < depth; ++i) args += "{\"a\":";
        args += "1";
        args += std::string(depth, '}');
        return R"({"cmd":"plugin:app|version","args":)" + args + "}";
    };
    // The message object itself is the first level.
    EXPECT_TRUE(parse_command_message(nested(kMaxCommandMessageDepth - 1)).ok());
    // At this depth the total is one level past the limit and is refused; one less is the deepest
    // text accepted.
    auto deep = parse_command_message(nested(kMaxCommandMessageDepth));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "Invalid command message: nested too deeply");
    // Far deeper than any stack would take if parsing recursed.
    EXPECT_FALSE(parse_command_message(nested(200000)).ok());
}

TEST(InAppPage, OnlyTheExactOriginCounts) {
    struct Case {
        std::string_view uri;
        bool local;
    };
    // Only the scheme app with the host localhost in lower case, and no port or user part, counts.
    // A path, query or fragment may follow, but the same text inside another URL's path does not
    // count.
    const Case cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost", true},
        {"app://localhost/", true},
        {"app://localhost?x=1", true},
        {"app://localhost#top", true},
        {"app://localhost.example/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://localhost@example.com/", false},
        {"app://user@localhost/", false},
        {"app://localhos/", false},
        {"app://LOCALHOST/index.html", false},
        {"app:/localhost/index.html", false},
        {"apps://localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"http://127.0.0.1/app://localhost/", false},
        {"https://brindal.ai/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_in_app_page(c.uri), c.local) << c.uri;
}

}  // namespace
}  // namespace brindal::platform
