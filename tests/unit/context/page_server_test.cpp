/*
 * Drives serve_app_request over fixture, raw and embedded asset tables to check how an app URI
 * resolves to a stored page, when a 500 is returned, and how the configured content security
 * policy is completed for each HTML response with page hashes and fresh nonces. Nonces come from a
 * counting NonceSource, so expected values in bodies and headers are predictable, and one source
 * shared across calls shows each response drawing new ones. parse_header splits a policy into
 * directive names and source lists for comparison.
 */
#include "context/page_server.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/build_config.h"
#include "context/app_context.h"
#include "support.h"

namespace brindal::context {
namespace {

using testing::parse_header;
using Sources = std::vector<std::string>;

// The counter lives behind a shared_ptr so every copy of the returned function advances the same
// value; a source passed to two calls yields 7 then 8 rather than 7 twice.
NonceSource counting_nonces(uint64_t first = 1) {
    auto next = std::make_shared<uint64_t>(first);
    return [next] { return (*next)++; };
}

// The policy comes from configuration alone, so an empty asset table suffices.
std::string configured_policy() {
    return generated_context(AssetTable()).config.content_security_policy;
}

// Returns the first style nonce in the body, or an empty string when there is none.
std::string style_nonce_in(const std::string& body) {
    std::smatch match;
    if (!std::regex_search(body, match, std::regex("<style nonce=\"([0-9]+)\">"))) return {};
    return match[1];
}

// The cases show the resolution order: the exact path, then path plus .html, then path plus
// /index.html, then /index.html as the fallback. The query and fragment are stripped first,
// percent escapes are not decoded so %61bout matches nothing, and other schemes or hosts fall back
// to the shell page.
TEST(PageServer, KeysResolveThroughTheFourCandidatesWithoutDecoding) {
    const AssetTable table = testing::fixture_table({{"/index.html", "shell"},
                                                     {"/about.html", "about"},
                                                     {"/docs/index.html", "docs"},
                                                     {"/notes", "notes"}});
    struct Case {
        std::string_view uri;
        std::string_view body;
    };
    const Case cases[] = {
        {"app://localhost/index.html", "shell"},
        {"app://localhost/", "shell"},
        {"app://localhost", "shell"},
        {"", "shell"},
        {"app://localhost/notes", "notes"},
        {"app://localhost/about", "about"},
        {"app://localhost/about.html", "about"},
        {"app://localhost//about", "about"},
        {"app://localhost/docs", "docs"},
        {"app://localhost/about?x=1", "about"},
        {"app://localhost/about#y", "about"},
        {"app://localhost/?about", "shell"},
        {"app://localhost/#/about", "shell"},
        {"app://localhost/unknown/path", "shell"},
        {"app://localhost/../etc/passwd", "shell"},
        {"app://localhost/%2e%2e/", "shell"},
        {"app://localhost/%61bout", "shell"},
        {"https://brindal.ai/about", "shell"},
        {"app://otherhost/about", "shell"},
    };
    // An empty policy is enough here, because only the status and body are compared.
    for (const auto& c : cases) {
        PageResponse response = serve_app_request(table, "", c.uri, counting_nonces());
        EXPECT_EQ(response.status, 200) << c.uri;
        EXPECT_EQ(response.body, c.body) << c.uri;
    }
}

// Stored bytes that are not a complete brotli stream, or that carry a trailing byte, fail for
// every candidate including the fallback, giving 500 with an empty body and no policy header. An
// empty stored string also fails here, because raw_table stores bytes as given, while the fixture
// table in the assets test served an empty page.
TEST(PageServer, AnswersFiveHundredWhenNoCandidateDecompresses) {
    const std::string page = testing::brotli("<p>shell</p>");
    for (const auto& stored :
         {std::string("not brotli at all"), page.substr(0, page.size() / 2), page + "x", std::string()}) {
        const AssetTable table = testing::raw_table({{"/index.html", stored}});
        for (auto uri : {"app://localhost/index.html", "app://localhost/", "app://localhost/nothing"}) {
            PageResponse response = serve_app_request(table, configured_policy(), uri, counting_nonces());
            EXPECT_EQ(response.status, 500) << uri;
            EXPECT_TRUE(response.body.empty());
            EXPECT_FALSE(response.content_security_policy);
        }
    }
}

TEST(PageServer, ShellPageGetsThePolicyWithItsHashAndOneStyleNonce) {
    const AssetTable table = embedded_asset_table();
    const std::string policy = configured_policy();
    PageResponse response =
        serve_app_request(table, policy, "app://localhost/index.html", counting_nonces(42));

    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    ASSERT_TRUE(response.content_security_policy);
    const std::string& header = *response.content_security_policy;
    // The configured policy has seven directives, and completion adds none since script-src and
    // style-src already exist.
    EXPECT_EQ(testing::directive_count(header), 7u) << header;

    auto sent = parse_header(header);
    auto configured = parse_header(policy);
    ASSERT_EQ(sent.size(), 7u);
    const std::string hash = table.asset_page_hashes("/index.html").at(0).text;
    // 'self' and then the page hash are appended after the configured sources.
    EXPECT_EQ(sent["script-src"], (Sources{"'unsafe-inline'", "'self'", hash}));
    // The counting source starting at 42 gives 'nonce-42', and the same number must appear in the
    // body's style tag.
    EXPECT_EQ(sent["style-src"], (Sources{"'unsafe-inline'", "'self'", "'nonce-42'"}));
    for (auto name : {"default-src", "connect-src", "img-src", "form-action", "base-uri"})
        EXPECT_EQ(sent[name], configured[name]) << name;
    const std::string host(build_config::kServiceHost);
    EXPECT_EQ(sent["connect-src"], (Sources{"https://" + host, "https://www." + host}));

    EXPECT_EQ(style_nonce_in(response.body), "42");
    EXPECT_EQ(response.body.find("__APP_STYLE_NONCE__"), std::string::npos);
}

TEST(PageServer, EveryResponseDrawsItsOwnNonce) {
    const AssetTable table = embedded_asset_table();
    const std::string policy = configured_policy();
    NonceSource nonces = counting_nonces(7);
    PageResponse first = serve_app_request(table, policy, "app://localhost/index.html", nonces);
    PageResponse second = serve_app_request(table, policy, "app://localhost/", nonces);

    EXPECT_EQ(style_nonce_in(first.body), "7");
    EXPECT_EQ(style_nonce_in(second.body), "8");
    // The second response drew 8 from the same source, and its header carries that nonce last in
    // style-src.
    EXPECT_EQ(parse_header(*second.content_security_policy)["style-src"].back(), "'nonce-8'");
    EXPECT_NE(*first.content_security_policy, *second.content_security_policy);
}

TEST(PageServer, EachPlaceholderOccurrenceGetsItsOwnNonceInOrder) {
    const AssetTable table = testing::fixture_table(
        {{"/index.html",
          "<style nonce=\"__APP_STYLE_NONCE__\"></style><script nonce=\"__APP_SCRIPT_NONCE__\"></script>"
          "<style nonce=\"__APP_STYLE_NONCE__\"></style>"}});
    PageResponse response = serve_app_request(table, "script-src 'self' 'strict-dynamic'", "app://localhost/",
                                              counting_nonces(1));

    // Script placeholders go first, then style ones, each in page order.
    EXPECT_EQ(response.body,
              "<style nonce=\"2\"></style><script nonce=\"1\"></script><style nonce=\"3\"></style>");
    auto sent = parse_header(*response.content_security_policy);
    // 'self' was already configured, so it is not added a second time.
    EXPECT_EQ(sent["script-src"], (Sources{"'self'", "'strict-dynamic'", "'nonce-1'"}));
    // A directive the policy lacks is added.
    EXPECT_EQ(sent["style-src"], (Sources{"'self'", "'nonce-2'", "'nonce-3'"}));
}

TEST(PageServer, PolicyCompletionKeepsUntouchedDirectivesAndSortsHashesByKind) {
    const PageScriptHash global_style{PageScriptHash::Kind::Style, "'sha256-style'"};
    const PageScriptHash page_script{PageScriptHash::Kind::Script, "'sha256-script'"};
    const AssetTable table =
        testing::fixture_table({{"/index.html", "<p>no placeholders</p>"}, {"/a.css", "x"}},
                               {{"/index.html", {page_script}}}, {global_style});

    PageResponse response = serve_app_request(
        table, "  img-src a ;script-src 'unsafe-inline';img-src b; style-src 'self'  ; ;frame-src x",
        "app://localhost/index.html", counting_nonces());
    // A later directive replaces an earlier one; order of first appearance stays.
    EXPECT_EQ(
        *response.content_security_policy,
        "img-src b; script-src 'unsafe-inline' 'self' 'sha256-script'; style-src 'self' 'sha256-style'; "
        "frame-src x");

    // Only HTML pages carry a policy.
    PageResponse style_sheet =
        serve_app_request(table, "default-src 'none'", "app://localhost/a.css", counting_nonces());
    EXPECT_EQ(style_sheet.content_type, "text/css");
    // A stylesheet gets text/css and no policy header.
    EXPECT_FALSE(style_sheet.content_security_policy);

    // Without hashes or placeholders a directive is left exactly as configured.
    const AssetTable bare = testing::fixture_table({{"/index.html", "<p>plain</p>"}});
    // With no hashes and no placeholders, even 'self' is not added.
    EXPECT_EQ(
        *serve_app_request(bare, "script-src 'unsafe-inline'", "", counting_nonces()).content_security_policy,
        "script-src 'unsafe-inline'");
    // Without a configured policy nothing is added or replaced.
    const AssetTable styled = testing::fixture_table({{"/index.html", "__APP_STYLE_NONCE__"}});
    // With an empty policy no header is sent and the placeholder stays in the body unreplaced.
    PageResponse unconfigured = serve_app_request(styled, "", "", counting_nonces());
    EXPECT_FALSE(unconfigured.content_security_policy);
    EXPECT_EQ(unconfigured.body, "__APP_STYLE_NONCE__");
}

}  // namespace
}  // namespace brindal::context
