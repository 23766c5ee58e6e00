#include "models/Taper.h"

#include <gtest/gtest.h>

namespace
{
struct TaperCase
{
    const char* what;
    int32_t code;
    double x;
    double expected;
};

class TaperValues : public ::testing::TestWithParam<TaperCase>
{
};

// Stored coefficients are floats widened to double: near 1 each carries up to
// 3e-8 of rounding, so the double form agrees within 1e-7; the float form also
// rounds its arithmetic, 1e-6.
TEST_P(TaperValues, mapKnobPositionsToTheTabulatedFraction)
{
    const TaperCase c = GetParam();
    EXPECT_NEAR(applyTaper(c.code, c.x), c.expected, 1e-7);
    EXPECT_NEAR(applyTaper(c.code, static_cast<float>(c.x)), c.expected, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Taper, TaperValues,
    ::testing::Values(TaperCase{"audioAtMidRotation", taperAudio, 0.5, 0.09375},
                      TaperCase{"levelAtMidRotation", taperLevel, 0.5, 0.0475},
                      TaperCase{"audioAtZero", taperAudio, 0.0, 0.001},
                      TaperCase{"levelAtZero", taperLevel, 0.0, 0.001},
                      TaperCase{"audioAtFullRotation", taperAudio, 0.999, 0.43425 + 0.5605 * 0.999},
                      TaperCase{"linearLeavesPositionUnchanged", taperLinear, 0.37, 0.37}),
    [](const ::testing::TestParamInfo<TaperCase>& info) { return std::string(info.param.what); });

TEST(Taper, firstBreakpointStepsDownByTheTrackEndLift)
{
    // Segment 0 ends at 0.001 + 0.008/22; segment 1 starts 0.001 lower.
    const double x = 1.0 / 22.0;
    const double segment0End = 0.001 + 0.008 * x;
    EXPECT_NEAR(AudioTaper.evaluate(x), segment0End - 0.001, 1e-8); // float-rounded intercept
    EXPECT_NEAR(LevelTaper.evaluate(x), segment0End - 0.001, 1e-8);
}
} // namespace
