/*
 * Tests PartitionedConvolver against a direct double-precision convolution and against itself. A
 * ConvolverFilter is built from a response, the convolver is prepared for the same layout, the
 * filter is installed by pointer, and the stream is then fed in pieces whose lengths a Cut
 * selects. Results must stay within a tolerance of the reference and be bit-identical for
 * different cuts. Later tests change filters in mid-stream, where a replaced filter has to be
 * collected with takeRetired before another can be installed. Responses, filters and reference
 * outputs are costly, so they are built once and shared.
 */
#include "cabinet/PartitionedConvolver.h"

#include "cabinet/ConvolverFilter.h"
#include "oversampling/AllocationSeam.h"

#include "ConvolutionReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace convolution_reference;

namespace
{
// Input long enough for every partition of the response to meet a full block
// of input, and for three boundaries of the largest partition after that.
std::size_t streamLength(int taps)
{
    // For 4800 taps this gives 4800 + 24576 + 777 = 30153 samples.
    return static_cast<std::size_t>(taps) + 3 * 8192 + 777;
}

// The peak is that of the reference output y and scales the permitted error, so the tolerance is
// relative to the signal level.
struct Case
{
    std::vector<float> h;
    std::vector<float> x;
    std::vector<double> y;
    double peak = 0.0;
};

// The response, input and double-precision output of one response length,
// computed once for all the cuts.
const Case& referenceCase(int taps)
{
    // A std::map never moves its elements on insertion, so references returned earlier stay valid
    // while other lengths are added.
    static std::map<int, Case> cases;
    auto found = cases.find(taps);
    if (found != cases.end())
        return found->second;
    Case c;
    // The seeds depend on the length, so a case gets the same data whichever test asks for it
    // first.
    c.h = decayingResponse(taps, 100u + static_cast<unsigned>(taps));
    c.x = noise(streamLength(taps), 200u + static_cast<unsigned>(taps));
    c.y = directConvolution(c.x, c.h);
    c.peak = peak(c.y);
    return cases.emplace(taps, std::move(c)).first->second;
}

// Plays the whole stream through a fresh convolver with the filter installed at once, without a
// fade. It serves both as the output under test and as the single-filter baseline for the
// bit-for-bit checks. The convolver works with the caller's filter object, which must live until
// the call returns.
std::vector<float> convolve(const ConvolverFilter& filter, const std::vector<float>& x, Cut cut,
                            bool inPlace = false)
{
    PartitionedConvolver c;
    // The size comes from the filter's own layout, because install refuses a filter made for a
    // different one.
    c.prepare(filter.layout().maxTaps());
    // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
    // function that returns a vector.
    EXPECT_TRUE(c.install(&filter, 0));
    std::vector<float> y(x.size());
    run(c, x, y, 0, x.size(), cut, inPlace);
    return y;
}

// Compares representations, not values, so 0.0 and -0.0 count as different. The second vector must
// be at least as long as the first. The index is written only when a difference is found, so
// callers set it beforehand.
bool bitEqual(const std::vector<float>& a, const std::vector<float>& b, std::size_t& firstDifference)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
        {
            firstDifference = i;
            return false;
        }
    return true;
}

// ---------------------------------------------------------------------------
// Against the direct convolution, for every response length and every cut.

class ConvolverAgainstDirect : public ::testing::TestWithParam<int>
{
};

TEST_P(ConvolverAgainstDirect, outputMatchesDirectConvolutionAndDoesNotDependOnTheCut)
{
    const int taps = GetParam();
    const Case& c = referenceCase(taps);
    const ConvolverFilter filter(ConvolverLayout::forTaps(taps), c.h.data(), taps);
    const std::vector<float> whole = convolve(filter, c.x, Cut::whole);

    // The whole cut is run a second time as well, which shows that two fresh convolvers give the
    // same bits.
    for (Cut cut : {Cut::whole, Cut::ones, Cut::primes37, Cut::blocks512, Cut::random})
    {
        SCOPED_TRACE(cutName(cut));
        // Random cuts also run in place (out == in).
        const std::vector<float> y = convolve(filter, c.x, cut, cut == Cut::random);
        const double error = maxError(y, c.y);
        EXPECT_LE(error, tolerance(taps) * c.peak) << "max error " << error << " peak " << c.peak;
        std::size_t at = 0;
        // Closeness to the reference is not enough: rounding must not depend on how the host
        // slices the stream, so the comparison is exact.
        EXPECT_TRUE(bitEqual(y, whole, at)) << "first difference at sample " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ConvolverAgainstDirect,
                         ::testing::Values(1, 31, 32, 33, 300, 2048, 4800, 24000, 48000, 100000),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "Taps" + std::to_string(info.param); });

// A layout prepared for a second of 48 kHz plays a shorter response exactly.
TEST(PartitionedConvolver, shortResponseInLongLayoutMatchesDirectConvolution)
{
    const Case& c = referenceCase(4800);
    // The response ends at tap 4799, before the 8192 level begins, so that level has nothing to
    // add although the layout includes it.
    const ConvolverFilter filter(ConvolverLayout::forTaps(48000), c.h.data(), 4800);
    const std::vector<float> y = convolve(filter, c.x, Cut::random);
    EXPECT_LE(maxError(y, c.y), tolerance(4800) * c.peak);
}

// ---------------------------------------------------------------------------
// Crossfades: response A plays from the start, B is installed at `at` with a
// fade of `fade` samples. Both responses are long enough to reach the
// largest level (8192 x 5 from tap 8192), B shorter than the layout.

constexpr int fadeLayoutTaps = 48000;
// The fifth partition of 8192 starts at tap 40960, so B reaches it with just its last 40 taps.
constexpr int responseBTaps = 41000;

// The filters sit behind unique_ptr so that their addresses survive a move of the struct; the
// tests compare those addresses with what filter and takeRetired return.
struct FadeStreams
{
    std::vector<float> hA, hB, hC, x;
    std::unique_ptr<ConvolverFilter> a, b, c;
};

const FadeStreams& fadeStreams()
{
    static const FadeStreams s = []
    {
        FadeStreams f;
        f.hA = decayingResponse(fadeLayoutTaps, 11);
        f.hB = decayingResponse(responseBTaps, 12);
        f.hC = decayingResponse(3000, 13);
        // The latest install at 49152 with the longest fade of 20000 ends at 69152, which leaves
        // 5848 samples to check after it.
        f.x = noise(75000, 14);
        const ConvolverLayout layout = ConvolverLayout::forTaps(fadeLayoutTaps);
        f.a = std::make_unique<ConvolverFilter>(layout, f.hA.data(), fadeLayoutTaps);
        f.b = std::make_unique<ConvolverFilter>(layout, f.hB.data(), responseBTaps);
        f.c = std::make_unique<ConvolverFilter>(layout, f.hC.data(), 3000);
        return f;
    }();
    return s;
}

// The double-precision outputs of A and B for the fade stream.
struct FadeReferences
{
    std::vector<double> yA, yB;
    double peak = 0.0;
};

const FadeReferences& fadeReferences()
{
    static const FadeReferences r = []
    {
        const FadeStreams& s = fadeStreams();
        FadeReferences f;
        f.yA = directConvolution(s.x, s.hA);
        f.yB = directConvolution(s.x, s.hB);
        // One peak for both outputs keeps the error bound the same through the whole fade.
        f.peak = std::max(peak(f.yA), peak(f.yB));
        return f;
    }();
    return r;
}

// The weight of the new filter at sample i of a fade.
double fadeWeight(int i, int fade)
{
    // A fade of 4 gives 0.25, 0.5, 0.75 and 1, so the new filter is heard from the first sample.
    // Lengths 0 and 1 both give full weight at i = 0, and the division is never reached with zero.
    return i + 1 >= fade ? 1.0 : static_cast<double>(i + 1) / fade;
}

// Install points around the boundaries of the levels (128, 1024 and 8192
// samples) and at several phases of the largest level's block, whose
// products are gathered over the block before the window plays.
const int installPoints[] = {1,           127,         1025,  8191,  8192,  8193,
                             8192 + 4095, 8192 + 8000, 16383, 16384, 30001, 49152};
// 0 and 1 switch at once, 777 ends off the block boundaries, and 20000 spans more than two blocks
// of the largest partition.
const int fadeLengths[] = {0, 1, 777, 20000};

// Compares each mix twice: with the double-precision references within a tolerance, and bit for
// bit with a mix of two single-filter runs. The second check is strict about history: B played
// from sample 0 in its own run, so after a late install its output must already include the input
// that arrived before it.
TEST(PartitionedConvolver, crossfadeIsTheLinearMixOfOldAndExactNewResponse)
{
    const FadeStreams& s = fadeStreams();
    const FadeReferences& r = fadeReferences();
    const std::size_t n = s.x.size();

    for (Cut cut : {Cut::blocks512, Cut::primes37})
    {
        // The same stream through A alone and B alone, for the bit-for-bit check.
        const std::vector<float> onlyA = convolve(*s.a, s.x, cut);
        // The baselines use the same cut as the run under test, so a mismatch points to the filter
        // change and not to the slicing.
        const std::vector<float> onlyB = convolve(*s.b, s.x, cut);
        for (int at : installPoints)
            for (int fade : fadeLengths)
            {
                SCOPED_TRACE(std::string(cutName(cut)) + " install at " + std::to_string(at) + " fade " +
                             std::to_string(fade));
                std::vector<float> y(n);
                PartitionedConvolver c;
                c.prepare(fadeLayoutTaps);
                ASSERT_TRUE(c.install(s.a.get(), 0));
                run(c, s.x, y, 0, static_cast<std::size_t>(at), cut);
                ASSERT_TRUE(c.install(s.b.get(), fade));
                EXPECT_EQ(c.filter(), s.b.get());
                // Shorter fades are over within the first sample, so they have no halfway point to
                // test.
                if (fade > 1)
                {
                    EXPECT_TRUE(c.fading());
                    // Both filters are still needed while the fade runs, so the old one must not
                    // be handed back yet.
                    EXPECT_EQ(c.takeRetired(), nullptr);
                    // Halfway through, another install is refused and changes nothing.
                    const auto half = static_cast<std::size_t>(at + fade / 2);
                    run(c, s.x, y, static_cast<std::size_t>(at), half, cut);
                    EXPECT_FALSE(c.install(s.c.get(), 0));
                    EXPECT_FALSE(c.install(nullptr, 0));
                    EXPECT_EQ(c.takeRetired(), nullptr);
                    run(c, s.x, y, half, n, cut);
                }
                else
                    run(c, s.x, y, static_cast<std::size_t>(at), n, cut);
                EXPECT_FALSE(c.fading());
                EXPECT_EQ(c.takeRetired(), s.a.get());
                // A retired filter is handed out once; the next request finds nothing.
                EXPECT_EQ(c.takeRetired(), nullptr);

                double error = 0.0;
                std::size_t mismatches = 0, firstMismatch = 0;
                for (std::size_t t = 0; t < n; ++t)
                {
                    // The conversion to int comes before the subtraction so that samples ahead of
                    // the install give a negative i instead of wrapping around.
                    const int i = static_cast<int>(t) - at;
                    double expected = r.yA[t];
                    float mixed = onlyA[t];
                    if (i >= 0)
                    {
                        const double w = fadeWeight(i, fade);
                        expected = (1.0 - w) * r.yA[t] + w * r.yB[t];
                        // The convolver's own arithmetic on the two exact outputs.
                        const float wf =
                            i + 1 >= fade ? 1.0f : static_cast<float>(i + 1) / static_cast<float>(fade);
                        // The types and the order of operations matter: computing this in double
                        // or in a rearranged form could round differently and fail the byte
                        // comparison.
                        mixed = (1.0f - wf) * onlyA[t] + wf * onlyB[t];
                    }
                    error = std::max(error, std::abs(y[t] - expected));
                    // The counter increases only when the bytes differ, because && stops early,
                    // and its old value of zero singles out the first mismatch.
                    if (std::memcmp(&y[t], &mixed, sizeof(float)) != 0 && mismatches++ == 0)
                        firstMismatch = t;
                }
                EXPECT_LE(error, tolerance(fadeLayoutTaps) * r.peak);
                EXPECT_EQ(mismatches, 0u) << "first at sample " << firstMismatch;
            }
    }
}

TEST(PartitionedConvolver, fadeFromSilenceAndBackToSilence)
{
    const FadeStreams& s = fadeStreams();
    const FadeReferences& r = fadeReferences();
    const std::size_t n = s.x.size();
    // The fade in covers samples 20000 to 49999, full level holds until 60000, and the fade out
    // ends before 65000.
    const int fadeIn = 30000, fadeInAt = 20000, fadeOut = 5000, fadeOutAt = 60000;

    PartitionedConvolver c;
    c.prepare(fadeLayoutTaps);
    std::vector<float> y(n);
    // Without a filter the output is silent, but the input must still be recorded: the expected
    // values after the install come from a reference that includes these first 20000 samples.
    run(c, s.x, y, 0, fadeInAt, Cut::random);
    ASSERT_TRUE(c.install(s.a.get(), fadeIn));
    run(c, s.x, y, fadeInAt, fadeOutAt, Cut::random);
    EXPECT_EQ(c.takeRetired(), nullptr); // silence retires nothing
    // A null filter stands for silence and fades like any other target, with A retired at the end.
    ASSERT_TRUE(c.install(nullptr, fadeOut));
    EXPECT_EQ(c.filter(), nullptr);
    run(c, s.x, y, fadeOutAt, n, Cut::random);
    EXPECT_EQ(c.takeRetired(), s.a.get());

    double error = 0.0;
    for (std::size_t t = 0; t < n; ++t)
    {
        const int t0 = static_cast<int>(t);
        double expected = 0.0;
        if (t0 >= fadeInAt && t0 < fadeOutAt)
            expected = fadeWeight(t0 - fadeInAt, fadeIn) * r.yA[t];
        else if (t0 >= fadeOutAt)
            expected = (1.0 - fadeWeight(t0 - fadeOutAt, fadeOut)) * r.yA[t];
        error = std::max(error, std::abs(y[t] - expected));
        // Outside the fades and the full-level stretch the output must be exactly zero, not merely
        // small.
        if (t0 < fadeInAt || t0 >= fadeOutAt + fadeOut)
        {
            ASSERT_EQ(y[t], 0.0f) << "sample " << t;
        }
    }
    EXPECT_LE(error, tolerance(fadeLayoutTaps) * r.peak);
}

TEST(PartitionedConvolver, withoutFilterOrWithNullFilterOutputIsSilence)
{
    const std::vector<float> x = noise(20000, 3);
    // The output starts at 1.0 so that a sample the convolver failed to write shows up as an
    // error.
    std::vector<float> y(x.size(), 1.0f);
    PartitionedConvolver c;
    c.prepare(4800);
    EXPECT_EQ(c.filter(), nullptr);
    run(c, x, y, 0, 10000, Cut::primes37);
    EXPECT_TRUE(c.install(nullptr, 100));
    // Going from silence to silence leaves nothing to mix, so the requested 100 samples do not
    // start a fade.
    EXPECT_FALSE(c.fading());
    run(c, x, y, 10000, x.size(), Cut::random);
    for (float v : y)
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(c.takeRetired(), nullptr);
}

TEST(PartitionedConvolver, installIsRefusedUntilTheRetiredFilterIsTaken)
{
    const FadeStreams& s = fadeStreams();
    PartitionedConvolver c;
    c.prepare(fadeLayoutTaps);
    std::vector<float> y(s.x.size());
    ASSERT_TRUE(c.install(s.a.get(), 0));
    run(c, s.x, y, 0, 1000, Cut::blocks512);
    ASSERT_TRUE(c.install(s.b.get(), 100));
    // 1000 samples are more than the fade of 100 needs, so A is retired by the end of this call.
    run(c, s.x, y, 1000, 2000, Cut::blocks512);
    EXPECT_FALSE(c.fading());
    EXPECT_FALSE(c.install(s.c.get(), 0)); // A waits to be taken
    EXPECT_EQ(c.filter(), s.b.get());
    EXPECT_EQ(c.takeRetired(), s.a.get());
    // The same request that was refused above now succeeds, because A has been collected.
    EXPECT_TRUE(c.install(s.c.get(), 0));
    EXPECT_EQ(c.takeRetired(), s.b.get()); // an instant switch retires at once
    EXPECT_EQ(c.filter(), s.c.get());
}

TEST(PartitionedConvolver, installingThePlayingFilterChangesNothing)
{
    const FadeStreams& s = fadeStreams();
    const std::size_t n = 40000;
    std::vector<float> once(n), twice(n);
    PartitionedConvolver c;
    c.prepare(fadeLayoutTaps);
    c.install(s.a.get(), 0);
    run(c, s.x, once, 0, n, Cut::blocks512);
    // Reset clears the stream but keeps the installed filter, so the second pass needs no new
    // install.
    c.reset();
    run(c, s.x, twice, 0, 17000, Cut::blocks512);
    // The call reports success, yet no fade begins and nothing is retired. Retiring the filter
    // here would hand the caller one that is still playing.
    EXPECT_TRUE(c.install(s.a.get(), 1000));
    EXPECT_FALSE(c.fading());
    EXPECT_EQ(c.takeRetired(), nullptr);
    run(c, s.x, twice, 17000, n, Cut::blocks512);
    std::size_t at = 0;
    EXPECT_TRUE(bitEqual(once, twice, at)) << "first difference at sample " << at;
}

TEST(PartitionedConvolver, filterMadeForAnotherLayoutIsRefused)
{
    const std::vector<float> h = decayingResponse(300, 5);
    // The 300 taps themselves would fit; the filter is refused for its layout, since 24000 and
    // 48000 taps give different level tables.
    const ConvolverFilter other(ConvolverLayout::forTaps(24000), h.data(), 300);
    PartitionedConvolver c;
    c.prepare(48000);
    EXPECT_FALSE(c.install(&other, 0));
    EXPECT_EQ(c.filter(), nullptr);
}

// ---------------------------------------------------------------------------
// Bad input and reset.

TEST(PartitionedConvolver, nonFiniteInputIsTakenAsZero)
{
    const int taps = 24000;
    const std::vector<float> h = decayingResponse(taps, 21);
    const std::vector<float> x = noise(streamLength(taps), 22);
    const ConvolverFilter filter(ConvolverLayout::forTaps(taps), h.data(), taps);
    std::vector<float> bad = x, zeroed = x;
    const float inf = std::numeric_limits<float>::infinity();
    // The positions include both sides of the sample boundaries at 32 and 8192, two neighbours at
    // 10000, and isolated samples further on. All are below the stream length of 49353.
    const std::size_t positions[] = {0, 31, 32, 8191, 8192, 10000, 10001, 20000, 30000};
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf};
    for (std::size_t i = 0; i < std::size(positions); ++i)
    {
        // The three values rotate: position 0 gets NaN, 31 gets infinity, 32 gets minus infinity,
        // and then the cycle repeats.
        bad[positions[i]] = values[i % std::size(values)];
        zeroed[positions[i]] = 0.0f;
    }
    const std::vector<float> y = convolve(filter, bad, Cut::random);
    // A transform mixes all samples of a block, so a single NaN let in would spread over the block
    // and return with every partition that reuses its spectrum.
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    std::size_t at = 0;
    // Exact equality with the zeroed stream shows that a bad sample is replaced on its own and its
    // neighbours keep their values.
    EXPECT_TRUE(bitEqual(y, convolve(filter, zeroed, Cut::random), at))
        << "first difference at sample " << at;
    const std::vector<double> reference = directConvolution(zeroed, h);
    EXPECT_LE(maxError(y, reference), tolerance(taps) * peak(reference));
}

TEST(PartitionedConvolver, resetForgetsTheStreamAndRestartsTheBlockGrid)
{
    const int taps = 24000;
    const std::vector<float> h = decayingResponse(taps, 23);
    const std::vector<float> x = noise(streamLength(taps), 24);
    const ConvolverFilter filter(ConvolverLayout::forTaps(taps), h.data(), taps);
    const std::vector<float> fresh = convolve(filter, x, Cut::blocks512);

    PartitionedConvolver conv;
    conv.prepare(taps);
    conv.install(&filter, 0);
    std::vector<float> y(x.size());
    // 12345 is 96 * 128 + 57, so the stream stops inside a block and reset has to clear a partly
    // filled one.
    run(conv, x, y, 0, 12345, Cut::primes37);
    conv.reset();
    // The cut differs from the one used before the reset and matches that of the fresh run, and
    // the output is overwritten from sample 0.
    run(conv, x, y, 0, x.size(), Cut::blocks512);
    std::size_t at = 0;
    EXPECT_TRUE(bitEqual(y, fresh, at)) << "first difference at sample " << at;
}

TEST(PartitionedConvolver, resetDuringAFadeFinishesIt)
{
    const FadeStreams& s = fadeStreams();
    PartitionedConvolver c;
    c.prepare(fadeLayoutTaps);
    std::vector<float> y(s.x.size());
    c.install(s.a.get(), 0);
    run(c, s.x, y, 0, 5000, Cut::blocks512);
    c.install(s.b.get(), 10000);
    // This plays 1000 of the 10000 fade samples, so both filters are active when reset is called.
    run(c, s.x, y, 5000, 6000, Cut::blocks512);
    c.reset();
    EXPECT_FALSE(c.fading());
    EXPECT_EQ(c.filter(), s.b.get());
    // The reset completes the change at once: B stays as the playing filter and A can be collected
    // without any further processing.
    EXPECT_EQ(c.takeRetired(), s.a.get());

    const std::vector<float> onlyB = convolve(*s.b, s.x, Cut::blocks512);
    // The fade must leave no trace: from here B has to sound as if it had been installed in a new
    // convolver.
    run(c, s.x, y, 0, s.x.size(), Cut::blocks512);
    std::size_t at = 0;
    EXPECT_TRUE(bitEqual(y, onlyB, at)) << "first difference at sample " << at;
}

// ---------------------------------------------------------------------------
// Real-time discipline: nothing on the audio thread allocates.

TEST(PartitionedConvolver, processInstallTakeRetiredAndResetDoNotAllocate)
{
    const FadeStreams& s = fadeStreams();
    PartitionedConvolver c;
    c.prepare(fadeLayoutTaps);
    std::vector<float> y(s.x.size());
    // The streams, the output buffer and the call lengths are all created before the counter is
    // read, so their allocations are not counted.
    const std::vector<int> lengths = callLengths(Cut::random, s.x.size());

    const long before = allocation_seam::allocationCount.load();
    c.install(s.a.get(), 0);
    std::size_t i = 0, call = 0;
    for (int m : lengths)
    {
        // The convolver is called directly, and no test assertion runs inside the loop, so the
        // counted stretch holds little besides the calls under test.
        c.process(s.x.data() + i, y.data() + i, m);
        i += static_cast<std::size_t>(m);
        // Calls 40 and 120 ask for A and call 80 for B, so the first request names the filter
        // already playing. An install may also be refused while a fade is still running; the
        // results are ignored because these paths must not allocate either.
        if (++call % 40 == 0)
        {
            c.takeRetired();
            c.install(call % 80 == 0 ? s.b.get() : s.a.get(), 3000);
        }
        // The reset falls between two installs, so the loop also covers processing that continues
        // after it.
        if (call == 150)
            c.reset();
    }
    c.takeRetired();
    // The difference is tested, not the counter itself, because the setup has already allocated.
    EXPECT_EQ(allocation_seam::allocationCount.load() - before, 0);
}
} // namespace
