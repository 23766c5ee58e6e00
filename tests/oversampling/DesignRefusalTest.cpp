// Rates and specs for which no oversampling filter can be designed are
// refused with a reason, before anything is designed or allocated.

#include "oversampling/DesignRefusal.h"
#include "oversampling/OversamplingConfiguration.h"
#include "oversampling/ResamplerDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

TEST(DesignRefusal, hostRatesOutside1kHzTo3MHzAreRefusedWithTheirReason)
{
    // NaN compares false against every bound, so range checks written as rate < limit would let it
    // through; it needs a test of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        // Rows sit on both sides of each limit: 999 is refused and 1000 designed, 3072000 designed
        // and 3072001 refused. The last rate is 2^32 + 48000, which would turn into a plain 48000
        // if it were cut to 32 bits.
        double rate;
        const char* reason; // null: designed
    } cases[] = {
        {nan, "host rate is not a finite number"},
        {inf, "host rate is not a finite number"},
        {-48000.0, "host rate is not positive"},
        {0.0, "host rate is not positive"},
        {999.0, "host rate below 1 kHz"},
        {1000.0, nullptr},
        {8000.0, nullptr},
        {11025.0, nullptr},
        {768000.0, nullptr},
        {3072000.0, nullptr},
        {3072001.0, "host rate above 3.072 MHz"},
        {4294967296.0 + 48000.0, "host rate above 3.072 MHz"},
    };
    for (const auto& c : cases)
    {
        const char* problem = designProblem(FilterSpec{}, c.rate);
        if (c.reason == nullptr)
            EXPECT_EQ(problem, nullptr) << c.rate;
        else
        {
            ASSERT_NE(problem, nullptr) << c.rate;
            EXPECT_STREQ(problem, c.reason) << c.rate;
        }
    }
}

TEST(DesignRefusal, specsThatLeaveNoPassbandOrNoTransitionAreRefused)
{
    const struct
    {
        const char* name;
        // The first three numbers are the transition width, the stopband level and the cutoff
        // relative to Nyquist. At 48 kHz Nyquist is 24000, so -23500 puts the cutoff at 500, less
        // than half of the 2000 wide transition, and no passband is left. An offset of 0 is the
        // highest one accepted here.
        FilterSpec spec;
        bool refused;
    } cases[] = {
        {"default", FilterSpec{}, false},
        {"zero transition", FilterSpec{0.0, -125.0, -1000.0, true, 8}, true},
        {"transition wider than the band", FilterSpec{30000.0, -125.0, -1000.0, true, 8}, true},
        {"cutoff above Nyquist", FilterSpec{2000.0, -125.0, 500.0, true, 8}, true},
        {"cutoff below half the transition", FilterSpec{2000.0, -125.0, -23500.0, true, 8}, true},
        {"positive stopband level", FilterSpec{2000.0, 125.0, -1000.0, true, 8}, true},
        {"no reference rate", FilterSpec{2000.0, -125.0, -1000.0, true, 8, 0.0}, true},
        {"cutoff at Nyquist", FilterSpec{2000.0, -125.0, 0.0, true, 8}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(designProblem(c.spec, 48000.0) != nullptr, c.refused) << c.name;
}

// The designers throw the refusal (an invalid_argument, not a bad_alloc that
// would be retried) with designProblem's message; factor 1 designs nothing
// and is never refused.
TEST(DesignRefusal, designersThrowTheRefusalAndFactorOneIsNeverRefused)
{
    const struct
    {
        // Being unsigned integers, these rates cannot be negative or NaN; those cases are covered
        // through designProblem above. 2000 is designed although its Nyquist is only 1000, because
        // the band edges scale with the rate: a 2000 Hz transition at 48 kHz becomes about 83 Hz.
        std::uint64_t rate;
        const char* reason;
    } cases[] = {{0, "host rate is not positive"}, {500, "host rate below 1 kHz"}, {2000, nullptr}};
    for (const auto& c : cases)
    {
        ResamplerDesign d;
        if (c.reason == nullptr)
        {
            EXPECT_NO_THROW(designResampler(d, c.rate, 4, 1, FilterSpec{}));
            EXPECT_NO_THROW(buildOversamplingConfiguration(FilterSpec{}, 4, c.rate, 64));
            continue;
        }
        try
        {
            designResampler(d, c.rate, 4, 1, FilterSpec{});
            // Reached only when the designer returned normally, so a missing refusal fails the
            // test instead of passing unnoticed.
            ADD_FAILURE() << c.rate << " Hz designed";
        }
        catch (const DesignRefused& e)
        {
            EXPECT_STREQ(e.what(), c.reason);
        }
        EXPECT_TRUE(d.branches.empty()); // left as it was
        // The decimator's lower rate is its output rate.
        EXPECT_THROW(designResampler(d, c.rate * 4, 1, 4, FilterSpec{}), DesignRefused) << c.rate;
        // Checked by the base type, which a caller can catch without knowing DesignRefused.
        EXPECT_THROW(buildOversamplingConfiguration(FilterSpec{}, 2, c.rate, 64), std::invalid_argument)
            << c.rate;
        auto plain = buildOversamplingConfiguration(FilterSpec{}, 1, c.rate, 64);
        EXPECT_EQ(plain->factor, 1);
        EXPECT_EQ(plain->latencySamples, 0);
    }
}
