/*
 * Exercises AssetTable lookups over a fixture table and over the embedded table: stored pages are
 * decompressed on every call, keys match exactly, global hashes come before a page's own, and the
 * shell page's stored script hash must match the script exactly as serve_app_request serves it.
 * The last test also confirms the build replaced the host and background placeholders in the shell
 * page.
 */
#include "context/assets.h"

#include <gtest/gtest.h>

#include "base/build_config.h"
#include "context/app_context.h"
#include "context/page_server.h"
#include "support.h"

namespace brindal::context {
namespace {

TEST(AssetTable, DecompressesEveryCallAndGrowsPastTheStoredLength) {
    // Highly compressible, so the output is many times the stored size and
    // spans many decoding steps.
    std::string page;
    // Repeating i % 97 builds roughly 100 KB of text from a small set of lines, so the compressed
    // form is much smaller.
    for (int i = 0; page.size() < 100'000; ++i) page += "<p>line " + std::to_string(i % 97) + "</p>\n";
    const AssetTable table = testing::fixture_table({{"/big.html", page}, {"/empty.html", ""}});

    EXPECT_EQ(table.asset_bytes("/big.html"), page);
    // A second read must give the same bytes as the first.
    EXPECT_EQ(table.asset_bytes("/big.html"), page);
    EXPECT_EQ(table.asset_bytes("/empty.html"), "");
    // Keys are compared as stored: no leading slash is added and case is not folded.
    EXPECT_EQ(table.asset_bytes("big.html"), std::nullopt);
    EXPECT_EQ(table.asset_bytes("/BIG.html"), std::nullopt);
}

TEST(AssetTable, PageHashesFollowTheGlobalOnes) {
    const PageScriptHash global{PageScriptHash::Kind::Style, "'sha256-g'"};
    const PageScriptHash own{PageScriptHash::Kind::Script, "'sha256-p'"};
    const AssetTable table = testing::fixture_table({{"/a.html", "a"}}, {{"/a.html", {own}}}, {global});

    // Global hashes are listed first, then the page's own, as the indexes below check.
    auto hashes = table.asset_page_hashes("/a.html");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0].text, "'sha256-g'");
    EXPECT_EQ(hashes[1].text, "'sha256-p'");
    // A key with no page entry, even one not in the table, still gets the global hash.
    ASSERT_EQ(table.asset_page_hashes("/other.html").size(), 1u);
}

TEST(EmbeddedAssets, HoldTheShellPageWithTheHashOfItsInlineScript) {
    const AssetTable table = embedded_asset_table();
    ASSERT_TRUE(table.asset_bytes("/index.html"));

    auto hashes = table.asset_page_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, PageScriptHash::Kind::Script);
    // 53 characters is the quoted form: 8 for 'sha256- plus 44 base64 characters of a 32-byte
    // digest plus the closing quote.
    EXPECT_EQ(hashes[0].text.size(), 53u);

    // The hash must match the script exactly as it is served.
    PageResponse response = serve_app_request(table, "default-src 'none'", "app://localhost/index.html",
                                              [] { return uint64_t{1}; });
    const std::string& body = response.body;
    const size_t open = body.find("<script>");
    ASSERT_NE(open, std::string::npos);
    // A second script element would not be covered by the single stored hash.
    EXPECT_EQ(body.find("<script", open + 1), std::string::npos) << "one script element only";
    const size_t start = open + std::string_view("<script>").size();
    const size_t end = body.find("</script>", start);
    ASSERT_NE(end, std::string::npos);
    // The text between the tags is hashed into the same quoted source form the table stores.
    EXPECT_EQ(hashes[0].text, testing::sha256_source(body.substr(start, end - start)));

    // The build put the service host into the fallback address.
    EXPECT_NE(body.find("'https://" + std::string(build_config::kServiceHost) + "'"), std::string::npos);
    // The placeholder must be gone, not merely accompanied by the substituted host.
    EXPECT_EQ(body.find("@SERVICE_HOST@"), std::string::npos);
    // And the one background colour, which the window paints first too.
    EXPECT_NE(body.find("--bg: " + std::string(build_config::kShellPageBackground) + ";"), std::string::npos);
    EXPECT_EQ(body.find("@SHELL_BACKGROUND@"), std::string::npos);
    EXPECT_NE(body.find("<p>Connecting\u2026</p>"), std::string::npos);
}

}  // namespace
}  // namespace brindal::context
