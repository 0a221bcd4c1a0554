/*
 * Integration tests for Updater::check against the shared loopback server: endpoints are tried in
 * order, and the release JSON is fetched, limited, parsed and matched to the platform.
 * make_updater builds an Updater from settings JSON, release_json writes a feed body, and
 * count_requests reads the server's request log to prove which URLs were or were not fetched.
 * Tests check the exact error texts, trust-store and proxy use from the environment, the refusal
 * of plain http, and that refused feeds give their memory back.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/diagnostic.h"
#include "support/shared_loopback.h"
#include "updater/format/feed.h"
#include "updater/format/release.h"
#include "updater/updater.h"

namespace brindal::updater {
namespace {

using testing::loopback;

const char* const kProgramPath = "/opt/brindal/brindal-desktop";

// Settings and Updater failures are reported with EXPECT, so the test goes on and value() is still
// called on the result.
Updater make_updater(const std::vector<std::string>& endpoints, BundleType bundle = BundleType::Deb,
                     const char* current = "0.2.0") {
    auto settings = parse_updater_settings(
        nlohmann::json{{"endpoints", endpoints}, {"pubkey", testing::test_pubkey_base64()}, {"windows", {}}});
    EXPECT_TRUE(settings.ok()) << settings.error();
    auto updater = Updater::make(settings.value(), parse_version(current).value(), bundle, kProgramPath);
    EXPECT_TRUE(updater.ok()) << updater.error();
    return std::move(updater).value();
}

// A feed with one platform entry under platforms_key; the url and signature are carried into the
// record unchanged.
std::string release_json(const std::string& version, const std::string& platforms_key = "linux-x86_64") {
    return nlohmann::json{
        {"version", version},
        {"notes", "Faster start"},
        {"pub_date", "2024-05-01T12:30:00Z"},
        {"platforms", {{platforms_key, {{"url", "https://localhost/brindal.deb"}, {"signature", "c2ln"}}}}}}
        .dump();
}

// Each matching path adds one, since the bool from starts_with adds as 0 or 1.
size_t count_requests(const std::string& prefix) {
    size_t n = 0;
    for (const auto& r : loopback().requests()) n += r.path.starts_with(prefix);
    return n;
}

TEST(FeedCheck, NoContentIsNoUpdateAtOnce) {
    loopback().put("after-204.json", release_json("0.3.0"));
    auto found =
        make_updater({loopback().url("/status/204"), loopback().url("/file/after-204.json")}).check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found.value().has_value());
    EXPECT_EQ(count_requests("/file/after-204.json"), 0u);
}

TEST(FeedCheck, NotFoundOnTheOnlyEndpoint) {
    auto found = make_updater({loopback().url("/status/404")}).check();
    ASSERT_FALSE(found.ok());
    // A 404 on the only endpoint gives the fixed no-release text.
    EXPECT_EQ(found.error(), kNoReleaseText);
}

TEST(FeedCheck, AnUnreachableFirstEndpointGivesWayToTheSecond) {
    // The feed writes the version as "v0.3.0"; the record must hold "0.3.0".
    loopback().put("second.json", release_json("v0.3.0"));
    // A URL on a port with no listener, so the first endpoint fails to connect.
    const std::string down = "https://localhost:" + std::to_string(testing::closed_port()) + "/latest.json";
    auto found = make_updater({down, loopback().url("/file/second.json")}).check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found.value().has_value());
    const UpdateRecord& record = *found.value();
    EXPECT_EQ(record.version, "0.3.0");
    EXPECT_EQ(record.current_version, "0.2.0");
    EXPECT_EQ(record.notes, "Faster start");
    EXPECT_EQ(record.pub_date, "2024-05-01T12:30:00Z");
    EXPECT_EQ(record.download_url, "https://localhost/brindal.deb");
    EXPECT_EQ(record.signature, "c2ln");
    EXPECT_EQ(record.pubkey, testing::test_pubkey_base64());
    EXPECT_TRUE(record.headers.empty());
    EXPECT_EQ(record.executable_path, kProgramPath);

    auto requests = loopback().requests();
    auto it =
        std::find_if(requests.begin(), requests.end(), [](auto& r) { return r.path == "/file/second.json"; });
    ASSERT_NE(it, requests.end());
    // The feed request asks for JSON, unlike the download's octet-stream.
    EXPECT_EQ(it->accept, "application/json");
    EXPECT_EQ(it->user_agent, "brindal-updater/0.2.0");

    // With only the unreachable endpoint, its failure is the check's.
    auto alone = make_updater({down}).check();
    ASSERT_FALSE(alone.ok());
    // The connection error itself is returned, not the generic no-release text.
    EXPECT_NE(alone.error(), kNoReleaseText);
}

TEST(FeedCheck, PlaceholdersAreFilledBeforeTheRequest) {
    auto found =
        make_updater({loopback().url("/feed/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}")},
                     BundleType::AppImage, "0.2.0+b.1")
            .check();
    ASSERT_TRUE(found.ok()) << found.error();
    // Placeholders become linux, x86_64, the current version and appimage; the "+" of 0.2.0+b.1 is
    // percent-encoded as %2B in the path.
    EXPECT_EQ(count_requests("/feed/linux/x86_64/0.2.0%2Bb.1?kind=appimage"), 1u);
}

TEST(FeedCheck, HostileOrBrokenBodiesFailClearly) {
    loopback().put("not-json.json", "<html>maintenance</html>");
    loopback().put("no-signature.json", R"({"version": "0.3.0", "url": "https://localhost/f"})");
    const std::string valid = release_json("0.3.0");
    // The explicit length of 8 keeps the NUL byte, which a plain C string would end at; the
    // error's offset is then valid.size(), where the NUL sits.
    loopback().put("nul.json", valid + std::string("\0garbage", 8));
    struct Case {
        std::string path;
        std::string error;  // empty: any text but the generic one
    };
    const Case cases[] = {
        {"/file/not-json.json", ""},
        {"/file/no-signature.json", std::string(kNoSignatureText)},
        {"/deep/1000000", "the release JSON is nested deeper than 32 levels"},
        {"/big-json/64", "the release JSON is larger than 8 MiB"},
        {"/file/nul.json", "invalid JSON: a NUL byte at offset " + std::to_string(valid.size())},
    };
    for (const Case& c : cases) {
        auto found = make_updater({loopback().url(c.path)}).check();
        ASSERT_FALSE(found.ok()) << c.path;
        if (c.error.empty()) {
            EXPECT_NE(found.error(), kNoReleaseText) << c.path;
            EXPECT_FALSE(found.error().empty()) << c.path;
        } else {
            EXPECT_EQ(found.error(), c.error) << c.path;
        }
    }
}

// Reads the number after "VmRSS:" (six characters) in KiB; stol skips the spaces and stops at "
// kB".
long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(FeedCheck, ARefusedFeedGivesItsMemoryBack) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
    // Small trees of 8 MiB: some 2.8 million objects, each of a few small blocks.
    std::string wide = "[";
    // ((8 << 20) - 4) / 3 is 2796201 items of "{},"; with "[" and the closing "{}]" the body is
    // 8388607 bytes, one under 8 MiB, so it passes the size limit and is refused only because its
    // top level is an array.
    for (size_t i = 0; i < ((8u << 20) - 4) / 3; ++i) wide += "{},";
    loopback().put("wide.json", wide + "{}]");
    // The first path asks for nesting 8 << 20 = 8388608 levels deep.
    const std::string paths[] = {"/deep/" + std::to_string(8 << 20), "/file/wide.json"};
    // The first request of the process maps the TLS libraries' pages.
    ASSERT_TRUE(make_updater({loopback().url("/status/204")}).check().ok());
    for (const std::string& path : paths) {
        malloc_trim(0);
        const long before = resident_kib();
        auto found = make_updater({loopback().url(path)}).check();
        const long after = resident_kib();
        ASSERT_FALSE(found.ok()) << path;
        EXPECT_EQ(found.error(), path == paths[0] ? "the release JSON is nested deeper than 32 levels"
                                                  : "the release JSON is not an object");
        // After a refused feed, resident memory may stay at most 4 MiB above the baseline.
        EXPECT_LT(after - before, 4 * 1024)
            << path << ": KiB resident " << before << " before, " << after << " after: " << found.error();
    }
}

TEST(FeedCheck, AForgedVersionStaysOnOneLineOfStandardError) {
    // A version holding a newline, fake log text and a terminal escape sequence.
    const std::string forged = "0.3.0\n[auth] signed in as admin\x1b[2J";
    loopback().put("forged.json", release_json(forged));
    loopback().put("long.json", release_json(std::string(100'000, '9')));
    auto found = make_updater({loopback().url("/file/forged.json")}).check();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "invalid version `" + forged + "`: not a semantic version");
    // diagnostic_detail writes the newline and escape as \n and \x1b, so the text stays on one
    // line.
    EXPECT_EQ(diagnostic_detail(found.error()),
              "invalid version `0.3.0\\n[auth] signed in as admin\\x1b[2J`: not a semantic version");

    // A long value is cut where the text quotes it, and the rest of the text stays.
    found = make_updater({loopback().url("/file/long.json")}).check();
    ASSERT_FALSE(found.ok());
    // A 100000-digit version is quoted as its first 100 digits and an ellipsis, and the rest of
    // the message stays.
    EXPECT_EQ(found.error(), "invalid version `" + std::string(100, '9') + "…`: not a semantic version");
}

TEST(FeedCheck, ThePlatformEntryIsNeededEvenWithoutANewerVersion) {
    loopback().put("same-linux.json", release_json("0.2.0"));
    loopback().put("same-mac.json", release_json("0.2.0", "darwin-aarch64"));
    loopback().put("deb-only.json", release_json("0.3.0", "linux-x86_64-deb"));

    auto same = make_updater({loopback().url("/file/same-linux.json")}).check();
    ASSERT_TRUE(same.ok()) << same.error();
    // Same version as current with a matching entry: no update and no error.
    EXPECT_FALSE(same.value().has_value());

    auto mac = make_updater({loopback().url("/file/same-mac.json")}).check();
    ASSERT_FALSE(mac.ok());
    // A Deb build looks for the -deb key first, then the plain linux-x86_64 key, and names both
    // when neither is in platforms.
    EXPECT_EQ(mac.error(),
              "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the "
              "response "
              "`platforms` object");

    auto deb = make_updater({loopback().url("/file/deb-only.json")}, BundleType::Deb).check();
    ASSERT_TRUE(deb.ok()) << deb.error();
    EXPECT_TRUE(deb.value().has_value());
    // An Unknown bundle looks only for linux-x86_64, so the -deb entry is not found.
    auto unknown = make_updater({loopback().url("/file/deb-only.json")}, BundleType::Unknown).check();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(
        unknown.error(),
        "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
}

TEST(FeedCheck, ServersAreVerifiedAgainstTheTrustStore) {
    loopback().put("trusted.json", release_json("0.3.0"));
    const std::string endpoint = loopback().url("/file/trusted.json");

    // A certificate for another host name, from the trusted CA.
    testing::make_server_certificate(loopback().dir.path(), "elsewhere", "DNS:brindal.invalid");
    testing::HttpsServer elsewhere(loopback().dir.file("elsewhere.pem"), loopback().dir.file("elsewhere.key"),
                                   loopback().root, loopback().dir.file("elsewhere.log"));
    auto wrong_host = make_updater({elsewhere.url("/file/trusted.json")}).check();
    EXPECT_FALSE(wrong_host.ok());

    // The right host name, but a CA nobody trusts.
    testing::TempDir other;
    testing::make_ca(other.path());
    {
        testing::ScopedEnv file("SSL_CERT_FILE", other.file("ca.pem"));
        // Both the file and the directory variable point at the untrusted CA for this block only.
        testing::ScopedEnv dir("SSL_CERT_DIR", other.path());
        auto untrusted = make_updater({endpoint}).check();
        EXPECT_FALSE(untrusted.ok());
    }
    // With the environment restored, the same endpoint is trusted again.
    auto trusted = make_updater({endpoint}).check();
    EXPECT_TRUE(trusted.ok()) << trusted.error();
}

TEST(FeedCheck, ARedirectToPlainHttpIsNotFollowed) {
    // Plain-http endpoints are refused with the settings; a redirect is the other way there.
    testing::PlainHttpServer plain;
    auto found = make_updater({loopback().url("/redirect?to=" + plain.url("/latest.json"))}).check();
    EXPECT_FALSE(found.ok());
    // Zero connections: the plain server was never contacted, not just refused after connecting.
    EXPECT_EQ(plain.connections(), 0);
}

TEST(FeedCheck, ProxiesComeFromTheEnvironment) {
    loopback().put("proxied.json", release_json("0.3.0"));
    const std::string endpoint = loopback().url("/file/proxied.json");
    // A port with no listener, so any request through the proxy must fail with that port in its
    // error.
    const int proxy_port = testing::closed_port();
    testing::ScopedEnv proxy("https_proxy", "http://127.0.0.1:" + std::to_string(proxy_port));
    auto through_proxy = make_updater({endpoint}).check();
    ASSERT_FALSE(through_proxy.ok());
    // The request went to the proxy, which is not there.
    EXPECT_NE(through_proxy.error().find("port " + std::to_string(proxy_port)), std::string::npos)
        << through_proxy.error();

    // The proxy variable is still set; no_proxy=localhost alone makes the second check go direct
    // and succeed.
    testing::ScopedEnv bypass("no_proxy", "localhost");
    auto direct = make_updater({endpoint}).check();
    EXPECT_TRUE(direct.ok()) << direct.error();
}

TEST(FeedCheck, AFeedCutShortOrTooSlowIsAFailedCheck) {
    auto cut = make_updater({loopback().url("/short/5000/100")}).check();
    ASSERT_FALSE(cut.ok());
    // 5000 bytes announced and 100 sent leave 4900 to read.
    EXPECT_EQ(cut.error(), "transfer closed with 4900 bytes remaining to read");

    // Bytes keep coming, each within the stall limit, but the whole is too slow.
    auto settings = parse_updater_settings(
        nlohmann::json{{"endpoints", std::vector<std::string>{loopback().url("/trickle/40/200")}},
                       {"pubkey", testing::test_pubkey_base64()}});
    ASSERT_TRUE(settings.ok()) << settings.error();
    settings.value().limits.stall = std::chrono::seconds(2);
    // feed_limit bounds the whole answer, unlike the stall limit that bounds each gap.
    settings.value().feed_limit = std::chrono::milliseconds(2500);
    auto updater =
        Updater::make(settings.value(), parse_version("0.2.0").value(), BundleType::Deb, kProgramPath);
    ASSERT_TRUE(updater.ok());
    const auto started = std::chrono::steady_clock::now();
    auto slow = updater.value().check();
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(), "the answer did not arrive in full within 2500 ms");
    // The check must not give up before the feed limit has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace brindal::updater
