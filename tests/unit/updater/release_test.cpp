#include "updater/format/release.h"

#include <gtest/gtest.h>

#include "updater/format/rfc3339.h"

namespace brindal::updater {
namespace {

constexpr const char* kEntry = R"({"url": "https://brindal.ai/d/brindal.deb", "signature": "c2ln"})";

std::string doc_with(const std::string& members) {
    return "{" + members + "}";
}

TEST(ReleaseDocument, ReadsVersionNotesDateAndPlatforms) {
    auto doc = parse_release_document(R"({
        "version": "vv0.3.0-beta.1+b7", "notes": "Fixes", "pub_date": "2024-05-01T12:30:00.5+02:00",
        "platforms": {"linux-x86_64": )" +
                                      std::string(kEntry) + R"(},
        "url": 42, "unknown": [1, 2, {"deep": null}]})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc.value().version.to_string(), "0.3.0-beta.1+b7");
    EXPECT_EQ(doc.value().notes, "Fixes");
    EXPECT_EQ(doc.value().pub_date, "2024-05-01T12:30:00.5+02:00");
    ASSERT_TRUE(doc.value().platforms.has_value());
    EXPECT_EQ(doc.value().platforms->at("linux-x86_64").url, "https://brindal.ai/d/brindal.deb");
    EXPECT_EQ(doc.value().platforms->at("linux-x86_64").signature, "c2ln");
}

TEST(ReleaseDocument, NameStandsForVersionAndNullsAreAbsent) {
    auto doc = parse_release_document(R"({"name": "v1.0.0", "notes": null, "pub_date": null,
                                          "url": "https://brindal.ai/f", "signature": "s"})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc.value().version.to_string(), "1.0.0");
    EXPECT_FALSE(doc.value().notes.has_value());
    EXPECT_FALSE(doc.value().pub_date.has_value());
    EXPECT_FALSE(doc.value().platforms.has_value());
    ASSERT_TRUE(doc.value().everywhere.has_value());
    EXPECT_EQ(doc.value().everywhere->url, "https://brindal.ai/f");
}

TEST(ReleaseDocument, BodiesThatAreNoReleaseDocument) {
    const std::string top = R"("url": "https://brindal.ai/f", "signature": "s")";
    struct Case {
        std::string body;
        std::string error;  // exact when it is a fixed text, else only non-empty
    };
    const Case cases[] = {
        {"", ""},
        {"not json", ""},
        {R"({"version": "0.3.0")", ""},
        {R"(["0.3.0"])", ""},
        {doc_with(top), ""},                              // no version
        {doc_with(R"("version": 3,)" + top), ""},         // wrong type
        {doc_with(R"("version": "V0.3.0",)" + top), ""},  // only lower-case "v" is dropped
        {doc_with(R"("version": "0.3",)" + top), ""},     // not a semantic version
        {doc_with(R"("version": "0.3.0", "notes": 1,)" + top), ""},
        {doc_with(R"("version": "0.3.0", "pub_date": "yesterday",)" + top), ""},
        {doc_with(R"("version": "0.3.0", "pub_date": 1714566600,)" + top), ""},
        {doc_with(R"("version": "0.3.0", "platforms": [],)" + top), ""},
        {doc_with(R"("version": "0.3.0", "platforms": null,)" + top), ""},
        {doc_with(R"("version": "0.3.0", "platforms": {"linux-x86_64": "u"})"), ""},
        {doc_with(R"("version": "0.3.0", "platforms": {"linux-x86_64": {"url": "https://x/"}})"), ""},
        {doc_with(R"("version": "0.3.0", "platforms": {"linux-x86_64": {"signature": "s"}})"), ""},
        {doc_with(
             R"("version": "0.3.0", "platforms": {"linux-x86_64": {"url": "relative", "signature": "s"}})"),
         ""},
        {doc_with(R"("version": "0.3.0", "platforms": {"linux-x86_64": {"url": 1, "signature": "s"}})"), ""},
        // Every entry must be sound, not only the one this platform would choose.
        {doc_with(R"("version": "0.3.0", "platforms": {"linux-x86_64": )" + std::string(kEntry) +
                  R"(, "windows-x86_64": {"url": "https://x/"}})"),
         ""},
        {doc_with(R"("version": "0.3.0")"), std::string(kNoUrlText)},
        {doc_with(R"("version": "0.3.0", "signature": "s")"), std::string(kNoUrlText)},
        {doc_with(R"("version": "0.3.0", "url": "https://brindal.ai/f")"), std::string(kNoSignatureText)},
        {doc_with(R"("version": "0.3.0", "url": "https://brindal.ai/f", "signature": null)"), ""},
        {doc_with(R"("version": "0.3.0", "url": "nope", "signature": "s")"), ""},
    };
    for (const Case& c : cases) {
        auto doc = parse_release_document(c.body);
        ASSERT_FALSE(doc.ok()) << c.body;
        if (c.error.empty()) {
            EXPECT_FALSE(doc.error().empty()) << c.body;
        } else {
            EXPECT_EQ(doc.error(), c.error) << c.body;
        }
    }
}

TEST(ReleaseDocument, NestingDeeperThanTheLimitIsRefused) {
    const std::string head = R"({"version": "0.3.0", "url": "https://brindal.ai/f", "signature": "s", )";
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The document's own object is the first level.
    const size_t inner = kMaxReleaseDocumentDepth - 1;
    const std::string brackets(3 * kMaxReleaseDocumentDepth, '[');
    const std::string refused =
        "the release JSON is nested deeper than " + std::to_string(kMaxReleaseDocumentDepth) + " levels";
    struct Case {
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {head + R"("x": )" + nested(inner) + "}", true},
        {head + R"("x": )" + nested(inner + 1) + "}", false},
        {head + R"("x": [)" + nested(inner) + "]}", false},
        {nested(200000), false},
        {R"({"version": "0.3.0", "x": )" + std::string(200000, '{'), false},
        // Brackets in strings, after escaped quotes and backslashes too, are text.
        {head + R"("notes": ")" + brackets + R"(\"{{{{\\", "x": ["\\"], "y": ")" + brackets + R"("})", true},
    };
    for (const Case& c : cases) {
        auto doc = parse_release_document(c.body);
        if (c.accepted) {
            EXPECT_TRUE(doc.ok()) << c.body.substr(0, 200) << ": " << doc.error();
        } else {
            ASSERT_FALSE(doc.ok()) << c.body.substr(0, 200);
            EXPECT_EQ(doc.error(), refused) << c.body.substr(0, 200);
        }
    }
}

TEST(PlatformChoice, KindKeyFirstThenTheShortKey) {
    EXPECT_EQ(platform_keys(BundleType::Deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(platform_keys(BundleType::AppImage),
              (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
    EXPECT_EQ(platform_keys(BundleType::Unknown), (std::vector<std::string>{"linux-x86_64"}));

    auto both = parse_release_document(R"({"version": "0.3.0", "platforms": {
        "linux-x86_64": {"url": "https://h/short", "signature": "1"},
        "linux-x86_64-deb": {"url": "https://h/deb", "signature": "2"},
        "linux-x86_64-rpm": {"url": "https://h/rpm", "signature": "3"}}})");
    ASSERT_TRUE(both.ok()) << both.error();
    EXPECT_EQ(choose_platform(both.value(), BundleType::Deb).value().url, "https://h/deb");
    EXPECT_EQ(choose_platform(both.value(), BundleType::Rpm).value().signature, "3");
    EXPECT_EQ(choose_platform(both.value(), BundleType::AppImage).value().url, "https://h/short");
    EXPECT_EQ(choose_platform(both.value(), BundleType::Unknown).value().url, "https://h/short");

    auto short_only = parse_release_document(R"({"version": "0.3.0", "platforms": {
        "linux-x86_64": {"url": "https://h/short", "signature": "1"}}})");
    ASSERT_TRUE(short_only.ok());
    EXPECT_EQ(choose_platform(short_only.value(), BundleType::Deb).value().url, "https://h/short");

    // An unknown kind never uses a kind's key.
    auto deb_only = parse_release_document(R"({"version": "0.3.0", "platforms": {
        "linux-x86_64-deb": {"url": "https://h/deb", "signature": "2"}}})");
    ASSERT_TRUE(deb_only.ok());
    EXPECT_FALSE(choose_platform(deb_only.value(), BundleType::Unknown).ok());
}

TEST(PlatformChoice, MissingKeysAreNamedInTheFailure) {
    auto doc = parse_release_document(R"({"version": "0.3.0", "platforms": {
        "darwin-aarch64": {"url": "https://h/mac", "signature": "1"}}, "url": "https://h/top", "signature": "t"})");
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(choose_platform(doc.value(), BundleType::Deb).error(),
              "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the "
              "response "
              "`platforms` object");
    EXPECT_EQ(
        choose_platform(doc.value(), BundleType::Unknown).error(),
        "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
}

TEST(Rfc3339, DateTimes) {
    for (const char* ok : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T00:00:00-00:00",
                           "2000-02-29T23:59:60.123456789+23:59", "1999-12-31T23:59:59.0Z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(ok)) << ok;
    }
    for (const char* bad :
         {"", "2024-05-01", "2024-05-01 12:30:00Z", "2024-05-01T12:30Z", "2024-05-01T12:30:00",
          "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z",
          "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:30:61Z", "2024-05-01T12:30:00.Z",
          "2024-05-01T12:30:00+2:00", "2024-05-01T12:30:00+24:00", "2024-05-01T12:30:00Z ",
          "24-05-01T12:30:00Z", "2024-05-01T12:30:00+0200"}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

}  // namespace
}  // namespace brindal::updater
