#include "updater/net/progress.h"

#include <gtest/gtest.h>

#include "updater/net/download.h"
#include "updater/net/status_text.h"

namespace brindal::updater {
namespace {

// The percentages shown for a body that arrives in chunks of these sizes.
std::vector<uint64_t> percent_sequence(std::optional<uint64_t> total,
                                       const std::vector<uint64_t>& chunk_sizes) {
    PercentSteps steps;
    std::vector<uint64_t> shown;
    uint64_t downloaded = 0;
    for (uint64_t size : chunk_sizes) {
        downloaded += size;
        if (auto percent = steps.step(downloaded, total)) shown.push_back(*percent);
    }
    return shown;
}

TEST(ContentLength, OnlyPlainDecimalsWithinSixtyFourBitsAreUsable) {
    struct Case {
        std::string value;
        std::optional<uint64_t> total;
    };
    const Case cases[] = {
        {"1000", 1000},
        {"+1000", 1000},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"1 000", std::nullopt},
        {"\t12", std::nullopt},
        {"12\t", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {std::string("12\0", 3), std::nullopt},
        {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_content_length(c.value), c.total) << '"' << c.value << '"';
    }
}

TEST(Progress, PercentagesAreShownOncePerChange) {
    EXPECT_EQ(percent_sequence(1000, {5, 5, 990}), (std::vector<uint64_t>{0, 1, 100}));
    // More bytes than announced stay at 100.
    EXPECT_EQ(percent_sequence(1000, {600, 600, 600}), (std::vector<uint64_t>{60, 100}));
    EXPECT_EQ(percent_sequence(3, {1, 1, 1}), (std::vector<uint64_t>{33, 66, 100}));
    // No total, or a total of 0: no percentage at all.
    EXPECT_TRUE(percent_sequence(std::nullopt, {10, 10}).empty());
    EXPECT_TRUE(percent_sequence(0, {10, 10}).empty());
    // Many small chunks give at most 101 distinct percentages.
    std::vector<uint64_t> chunks(100000, 7);
    EXPECT_EQ(percent_sequence(700000, chunks).size(), 101u);
}

TEST(Progress, PercentArithmeticDoesNotWrap) {
    EXPECT_EQ(progress_percent(0, 1), 0u);
    EXPECT_EQ(progress_percent(999, 1000), 99u);
    EXPECT_EQ(progress_percent(UINT64_MAX / 2, UINT64_MAX), 49u);
    EXPECT_EQ(progress_percent(UINT64_MAX, 1), 100u);
}

TEST(StatusText, StandardPhrasesAndUnknownCodes) {
    EXPECT_EQ(download_status_failure_text(404), "Download request failed with status: 404 Not Found");
    EXPECT_EQ(status_text(304), "304 Not Modified");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(429), "429 Too Many Requests");
    EXPECT_EQ(status_text(0), "0 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace brindal::updater
