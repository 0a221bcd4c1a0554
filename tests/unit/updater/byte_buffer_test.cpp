/*
 * Checks how ByteBuffer grows its capacity under a ceiling passed to append, and how reserve,
 * shrink_to_fit and moves treat its capacity and contents.
 */
#include "updater/net/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace brindal::updater {
namespace {

TEST(ByteBuffer, GrowsTwofoldButNotPastItsCeilingUnlessTheBytesNeedIt) {
    constexpr size_t kCeiling = 100 * 1024;
    const std::string piece(40 * 1024, 'p');
    ByteBuffer buffer;
    buffer.append(piece, kCeiling);
    // 40 KiB goes into an empty buffer and capacity lands on the next power of two, 64 KiB.
    EXPECT_EQ(buffer.capacity(), 64u * 1024);
    buffer.append(piece, kCeiling);
    // Holding 80 KiB would double capacity to 128 KiB, but doubling stops at the 100 KiB ceiling.
    EXPECT_EQ(buffer.capacity(), kCeiling);  // not 128 KiB
    buffer.append(std::string(20 * 1024, 'q'), kCeiling);
    EXPECT_EQ(buffer.capacity(), kCeiling);
    buffer.append("r", kCeiling);
    // One byte past the ceiling now fits exactly: capacity becomes the needed size, 100 KiB + 1,
    // not another doubling.
    EXPECT_EQ(buffer.capacity(), kCeiling + 1);
    EXPECT_EQ(buffer.view(), piece + piece + std::string(20 * 1024, 'q') + "r");

    ByteBuffer reserved;
    reserved.reserve(1000);
    reserved.append("abc");
    // Three bytes fit in the reserved 1000, so append does not change capacity.
    EXPECT_EQ(reserved.capacity(), 1000u);
    reserved.shrink_to_fit();
    EXPECT_EQ(reserved.capacity(), 3u);
    ByteBuffer moved = std::move(reserved);
    EXPECT_EQ(moved.view(), "abc");
    EXPECT_TRUE(reserved.empty());
}

}  // namespace
}  // namespace brindal::updater
