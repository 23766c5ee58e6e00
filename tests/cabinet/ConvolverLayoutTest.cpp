/*
 * Checks how ConvolverLayout divides a response into a directly convolved head and levels of
 * growing partitions. Expected tables fix the layout for chosen lengths, a sweep verifies the
 * tiling rules, and the remaining tests cover the values derived from a level and the shapes the
 * constructor refuses.
 */
#include "cabinet/ConvolverLayout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
// Levels are written as partition, offset, count.
struct LayoutCase
{
    int maxTaps;
    int head;
    std::vector<ConvolverLevel> levels;
};

class DefaultLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(DefaultLayout, levelsForMaxTapsAreTheExpectedOnes)
{
    const LayoutCase& c = GetParam();
    const ConvolverLayout layout = ConvolverLayout::forTaps(c.maxTaps);
    EXPECT_EQ(layout.maxTaps(), c.maxTaps);
    EXPECT_EQ(layout.headLength(), c.head);
    EXPECT_EQ(layout.levels(), c.levels);
}

// For 48000 taps the head ends at 128, seven partitions of 128 reach 1024, seven of 1024 reach
// 8192, and five of 8192 reach 49152.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DefaultLayout,
    ::testing::Values(LayoutCase{1, 1, {}}, LayoutCase{128, 128, {}}, LayoutCase{129, 128, {{128, 128, 1}}},
                      LayoutCase{300, 128, {{128, 128, 2}}},
                      LayoutCase{2048, 128, {{128, 128, 7}, {1024, 1024, 1}}},
                      LayoutCase{48000, 128, {{128, 128, 7}, {1024, 1024, 7}, {8192, 8192, 5}}},
                      LayoutCase{768000, 128, {{128, 128, 7}, {1024, 1024, 7}, {8192, 8192, 93}}}));

// For every size: the head and the levels tile [0, n) without gaps, each
// level starts at a multiple of its partition (at least one partition in),
// and no level holds a partition wholly past maxTaps.
TEST(ConvolverLayout, levelsTileTheResponseForEverySize)
{
    // Lengths up to 600 are all tried, then every 97th.
    for (int n = 1; n < 70000; n += (n < 600 ? 1 : 97))
    {
        const ConvolverLayout layout = ConvolverLayout::forTaps(n);
        long long covered = layout.headLength();
        for (const ConvolverLevel& level : layout.levels())
        {
            ASSERT_EQ(level.offset, covered) << n;
            ASSERT_EQ(level.offset % level.partition, 0) << n;
            // A block of P inputs is complete only after P samples, so a level starting earlier
            // would need input that has not arrived.
            ASSERT_GE(level.offset, level.partition) << n;
            ASSERT_GE(level.count, 1) << n;
            covered += static_cast<long long>(level.count) * level.partition;
        }
        ASSERT_GE(covered, n);
        // Without levels the bound is 1, which forces the head to be exactly n taps long.
        const int lastPartition = layout.levels().empty() ? 1 : layout.levels().back().partition;
        ASSERT_LT(covered - n, lastPartition) << n;
    }
}

TEST(ConvolverLayout, depthKeepsThePlayingWindowsInput)
{
    const ConvolverLevel level{8192, 16384, 4};
    // The delay counts whole partitions: 16384 / 8192 = 2.
    EXPECT_EQ(level.delay(), 2);
    EXPECT_EQ(level.depth(), 5);
    EXPECT_EQ(level.bins(), 8193);
    EXPECT_EQ(level.stride() % 16, 0);
    // 8193 complex bins take 16386 floats, so the smallest stride that is also a multiple of 16 is
    // 16400.
    EXPECT_GE(level.stride(), 2 * 8193);
}

TEST(ConvolverLayout, invalidShapesAreRejected)
{
    using Stages = std::vector<ConvolverLayout::Stage>;
    EXPECT_THROW(ConvolverLayout(0, 32, Stages{{32, 0}}), std::invalid_argument);
    EXPECT_THROW(ConvolverLayout(100, 24, Stages{{32, 0}}), std::invalid_argument);          // head not 2^n
    EXPECT_THROW(ConvolverLayout(100, 32, Stages{{64, 0}}), std::invalid_argument);          // offset < P
    EXPECT_THROW(ConvolverLayout(100, 32, Stages{{32, 2}, {64, 0}}), std::invalid_argument); // 96 % 64
    // The second stage would start at 32 + 7 * 32 = 256, a valid multiple of 32, so the repeated
    // partition size is what gets it refused.
    EXPECT_THROW(ConvolverLayout(100, 32, Stages{{32, 7}, {32, 0}}), std::invalid_argument); // not increasing
    EXPECT_THROW(ConvolverLayout(100, 32, Stages{}), std::invalid_argument); // nothing after the head
    // Invalid past maxTaps too: the shape is checked whole.
    EXPECT_THROW(ConvolverLayout(10, 32, Stages{{32, 2}, {64, 0}}), std::invalid_argument);
    // The 20 taps fit into the head of 32, so no stage has to follow.
    EXPECT_NO_THROW(ConvolverLayout(20, 32, Stages{}));
}
} // namespace
