/*
 * Checks the steps that turn a recorded impulse response into one ready to play: trimming, low and
 * high cuts, capping with a fade, and loudness normalisation. The step functions change an
 * ImpulseResponse in place, so tests copy or measure the input before the call when they need it
 * afterwards. Expected values come from independent sources: closed-form spectra, a direct Fourier
 * sum and a brute-force integral. The final tests run the whole preparation and compare it bit for
 * bit with the same steps called one at a time.
 */
#include "cabinet/ResponseShaping.h"
#include "cabinet/ResponseResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

ImpulseResponse mono(double rate, std::vector<float> samples)
{
    ImpulseResponse r;
    r.sampleRate = rate;
    r.channels.push_back(std::move(samples));
    return r;
}

// Both channels come out equally long: n is the larger size, so resize never cuts and fills the
// shorter channel's end with zeros. Tests that compare a channel with its mono counterpart have to
// allow for this padding.
ImpulseResponse stereo(double rate, std::vector<float> left, std::vector<float> right)
{
    const std::size_t n = std::max(left.size(), right.size());
    left.resize(n);
    right.resize(n);
    ImpulseResponse r;
    r.sampleRate = rate;
    r.channels = {std::move(left), std::move(right)};
    return r;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// X(f) = sum_n x[n] e^(-j 2 pi f n / rate), summed in double with a rotating
// phasor, re-read from sin and cos every 1024 samples.
std::complex<double> dtft(const std::vector<float>& x, double f, double rate)
{
    const double w = 2.0 * pi * f / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // Each multiplication by step adds a little rounding error to the phasor. Setting it
        // afresh keeps that error to at most 1024 multiplications, however long the response is.
        if (n % 1024 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += static_cast<double>(x[n]) * phasor;
        phasor *= step;
    }
    return sum;
}

// Takes the largest magnitude over all channels together, so a threshold derived from it is common
// to both sides of a stereo response. A silent response gives 0.
float peak(const ImpulseResponse& r)
{
    float p = 0.0f;
    for (const auto& c : r.channels)
        for (const float v : c)
            p = std::max(p, std::fabs(v));
    return p;
}

// ---------------------------------------------------------------------------
// Test responses whose spectra are known in closed form or cheap to evaluate.

// Dark and long: a resonance at 110 Hz ringing down by 100 dB in 0.4 s,
// through a one-pole low-pass at 300 Hz, 0.45 s of it.
struct DarkResponse
{
    double rate;
    // r and theta are the radius and angle of the resonance's pole pair, and p is the pole of the
    // low-pass. samples() and power() both read them, so the time signal and the closed-form
    // spectrum describe the same filter.
    double r, theta, p;

    // The radius follows from r^(0.4 rate) = 10^-5, which is -100 dB after 0.4 s. At 48 kHz that
    // is 19200 samples. The initialisers read the constructor's parameter, which hides the member
    // of the same name.
    explicit DarkResponse(double rate)
        : rate(rate), r(std::pow(10.0, -5.0 / (0.4 * rate))), theta(2.0 * pi * 110.0 / rate),
          p(std::exp(-2.0 * pi * 300.0 / rate))
    {
    }

    std::vector<float> samples() const
    {
        const auto n = static_cast<std::size_t>(0.45 * rate);
        std::vector<float> h(n);
        // y1 and y2 hold the resonator's last two outputs and v1 the low-pass's last one. They
        // stay in double, and only the stored sample is rounded to float, so rounding does not
        // feed back into the recursion.
        double y1 = 0.0, y2 = 0.0, v1 = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = i == 0 ? 1.0 : 0.0;
            const double y = x + 2.0 * r * std::cos(theta) * y1 - r * r * y2;
            // y2 must take the old y1 before y1 is overwritten, or both delays would hold the same
            // sample.
            y2 = y1;
            y1 = y;
            const double v = y + p * v1;
            v1 = v;
            h[i] = static_cast<float>(v);
        }
        return h;
    }

    // |H(f)|^2 of 1 / ((1 - 2 r cos(theta) z^-1 + r^2 z^-2) (1 - p z^-1))
    double power(double f) const
    {
        // z^-1 on the unit circle at frequency f. std::norm below is the squared magnitude, so its
        // reciprocal is already a power and needs no further squaring.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / rate);
        const std::complex<double> a =
            (1.0 - 2.0 * r * std::cos(theta) * z1 + r * r * z1 * z1) * (1.0 - p * z1);
        return 1.0 / std::norm(a);
    }
};

// Bright and short: 48 samples of an alternating, decaying click.
std::vector<float> brightResponse()
{
    // The alternating sign puts the energy near the Nyquist frequency. pow accepts the negative
    // base because i is always a whole number. The first sample is 0.3 x 1.5 = 0.45, and the last
    // lies about 94 dB below it, still above a -100 dB threshold.
    std::vector<float> h(48);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = static_cast<float>(0.3 * std::pow(-0.8, static_cast<double>(i)) *
                                  (1.0 + 0.5 * std::cos(0.7 * i)));
    return h;
}

// The loudness measure evaluated by brute force: Simpson's rule over
// u = ln f from 80 Hz to 5 kHz on 40000 intervals (1/6700 of an octave; the
// dark response's resonance, 9 Hz wide at 110 Hz, spans 600 of them), of
// the power spectrum averaged over the channels.
double bruteForceLoudnessDb(const std::function<double(double)>& power)
{
    // Simpson's rule needs an even number of intervals; the weights below then run 1, 4, 2, 4, ...
    // 4, 1.
    const int intervals = 40000;
    const double a = std::log(80.0), b = std::log(5000.0);
    const double h = (b - a) / intervals;
    double sum = 0.0;
    for (int i = 0; i <= intervals; ++i)
    {
        const double weight = (i == 0 || i == intervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += weight * power(std::exp(a + i * h));
    }
    // sum * h / 3 is the integral, and dividing by b - a makes it a mean over log frequency. For a
    // constant power of 1 the weights add up to 120000, three times the intervals, so the mean is
    // 1 and the result 0 dB. The factor is 10, not 20, because the input is a power.
    return 10.0 * std::log10(sum * h / 3.0 / (b - a));
}

// Averages power, not amplitude, over the channels, so opposite phases cannot cancel. Every one of
// the 40001 frequencies sums over each whole channel, which is affordable for short responses; for
// the dark one the tests pass its closed form instead.
double bruteForceLoudnessDb(const ImpulseResponse& r)
{
    return bruteForceLoudnessDb(
        [&](double f)
        {
            double p = 0.0;
            for (const auto& c : r.channels)
                p += std::norm(dtft(c, f, r.sampleRate));
            return p / r.channelCount();
        });
}

// ---------------------------------------------------------------------------
// Trimming

// A unit peak, a decay to index 99, one sample at `level` dB at index 150,
// then 500 samples at -110 dB.
std::vector<float> tailProbe(double levelDb)
{
    // Indices 100 to 149 stay at zero, a gap between the decay and the probe sample. The peak is
    // negative, so it is found only by magnitude.
    std::vector<float> x(651);
    x[0] = -1.0f;
    for (int i = 1; i < 100; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::pow(0.9, i));
    x[150] = static_cast<float>(std::pow(10.0, levelDb / 20.0));
    // The tail alternates in sign and is never exactly zero, so a trim that looked only for zeros
    // would keep all 651 samples.
    for (std::size_t i = 151; i < x.size(); ++i)
        x[i] = static_cast<float>((i % 2 ? 1.0 : -1.0) * std::pow(10.0, -110.0 / 20.0));
    return x;
}

TEST(TrimTrailingSilence, keepsUpToTheLastSampleAtOrAboveMinus100DbOfThePeak)
{
    // The last kept index fixes the length: 151 when the probe at index 150 counts, or 100 when
    // the decay's end at index 99 is the last sample above the threshold. The levels -99.99 and
    // -100.01 bracket the limit closely.
    struct Case
    {
        double levelDb;
        int expectedLength;
    };
    // 0.5 x 0.9^99 is -96 dB: the decay itself ends above the threshold.
    for (const Case c : {Case{-99.0, 151}, Case{-99.99, 151}, Case{-100.01, 100}, Case{-105.0, 100}})
    {
        ImpulseResponse r = mono(48000.0, tailProbe(c.levelDb));
        const std::vector<float> before = r.channels[0];
        trimTrailingSilence(r);
        EXPECT_EQ(r.length(), c.expectedLength) << c.levelDb << " dB";
        // Trimming may only shorten: what remains must equal the start of the original, bit for
        // bit.
        EXPECT_TRUE(std::equal(r.channels[0].begin(), r.channels[0].end(), before.begin()));
    }
}

TEST(TrimTrailingSilence, stereoKeepsTheLongerChannelsTailWithTheThresholdFromThePeakOfBoth)
{
    std::vector<float> left(400, 0.0f);
    // The joint peak of 2.0 puts the threshold at 2e-5. Index 200 of the right channel, at 1e-4,
    // passes and index 300, at 1.5e-5, does not, so both channels end at 201 samples. A threshold
    // from the right channel's own peak would be 1e-6 and would give 301.
    left[0] = 2.0f;
    std::vector<float> right(400, 0.0f);
    right[10] = 0.1f;
    right[200] = 1.0e-4f; // -86 dB of the peak of both: kept
    right[300] = 1.5e-5f; // -103 dB of both, though -76 dB of its own channel's peak: silence
    ImpulseResponse r = stereo(44100.0, left, right);
    trimTrailingSilence(r);
    ASSERT_EQ(r.channelCount(), 2);
    EXPECT_EQ(r.channels[0].size(), 201u);
    EXPECT_EQ(r.channels[1].size(), 201u);
    EXPECT_EQ(r.channels[1][200], 1.0e-4f);
}

// With a peak of 0 there is no level to measure the tail against. One sample has to remain, so
// that the response does not become empty.
TEST(TrimTrailingSilence, silentResponseKeepsOneSample)
{
    ImpulseResponse r = mono(48000.0, std::vector<float>(100, 0.0f));
    trimTrailingSilence(r);
    EXPECT_EQ(r.length(), 1);
}

// ---------------------------------------------------------------------------
// Capping

struct CapCase
{
    double rate;
    double seconds; // source length
    double maxSeconds;
    double fadeSeconds;
};

class CapLength : public ::testing::TestWithParam<CapCase>
{
};

TEST_P(CapLength, longResponsesEndExactlyAtTheCapWithARaisedCosineFadeShortOnesAreUntouched)
{
    const CapCase c = GetParam();
    const auto n = static_cast<std::size_t>(std::lround(c.seconds * c.rate));
    std::vector<float> samples(n);
    // The left channel stays between 0.5 and 1 and the right one at -0.5. No sample is near zero,
    // so a wrong gain shows at every position of the fade.
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = 0.75f + 0.25f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    ImpulseResponse r = stereo(c.rate, samples, std::vector<float>(n, -0.5f));
    const ImpulseResponse before = r;
    capLength(r, c.maxSeconds, c.fadeSeconds);

    const auto cap = static_cast<std::size_t>(std::lround(c.maxSeconds * c.rate));
    // A response exactly as long as the cap counts as short and gets no fade. The comparison
    // covers lengths as well as samples.
    if (n <= cap)
    {
        EXPECT_EQ(r.channels, before.channels);
        return;
    }
    const auto fade = static_cast<std::size_t>(std::lround(c.fadeSeconds * c.rate));
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        const auto& y = r.channels[ch];
        const auto& x = before.channels[ch];
        ASSERT_EQ(y.size(), cap);
        // before the fade: the samples as they were, bit for bit
        EXPECT_TRUE(std::equal(y.begin(), y.end() - static_cast<std::ptrdiff_t>(fade), x.begin()));
        // the fade: 0.5 (1 + cos(pi (i + 1) / (F + 1))), falling throughout
        double previousGain = 1.0;
        // Dividing by F + 1 keeps both ends of the fade strictly between 1 and 0: the first faded
        // sample is already a little below its original, and the last one is not quite silent.
        for (std::size_t i = 0; i < fade; ++i)
        {
            const std::size_t k = cap - fade + i;
            const double gain =
                0.5 * (1.0 + std::cos(pi * static_cast<double>(i + 1) / static_cast<double>(fade + 1)));
            ASSERT_NEAR(y[k], gain * x[k], 1e-7) << "fade sample " << i;
            EXPECT_LT(gain, previousGain);
            previousGain = gain;
        }
        // at its middle the fade is at half
        if (fade % 2 == 1)
        {
            // Only an odd fade has a middle sample. With 441 samples, i = 220 gives cos(pi x 221 /
            // 442) = 0 and so a gain of 0.5.
            EXPECT_FLOAT_EQ(y[cap - fade + fade / 2], 0.5f * x[cap - fade + fade / 2]);
        }
    }
}

// The first five cases exceed the cap and the last three do not. At 96 kHz, 1.0001 s is 96010
// samples against a cap of 96000, so ten samples go yet the full 960-sample fade applies, while
// 0.9999 s is 95990 samples and stays as it is.
INSTANTIATE_TEST_SUITE_P(RatesAndLengths, CapLength,
                         ::testing::Values(CapCase{44100, 1.5, 1.0, 0.010}, CapCase{48000, 3.0, 1.0, 0.010},
                                           CapCase{96000, 1.0001, 1.0, 0.010}, CapCase{8000, 2.0, 1.0, 0.010},
                                           CapCase{48000, 1.0, 0.25, 0.020}, CapCase{44100, 1.0, 1.0, 0.010},
                                           CapCase{48000, 0.5, 1.0, 0.010},
                                           CapCase{96000, 0.9999, 1.0, 0.010}));

// ---------------------------------------------------------------------------
// Cabinet cuts

enum class Cut
{
    // Attenuates below its corner, so it is a high-pass.
    low,
    // Attenuates above its corner, so it is a low-pass.
    high
};

struct CutCase
{
    double rate;
    Cut cut;
    double corner;
};

// Second-order Butterworth through the bilinear transform with the corner
// prewarped: the analogue magnitude at W = tan(pi f / fs) / tan(pi fc / fs).
double butterworthDb(const CutCase& c, double f)
{
    // At the corner w is 1, so either cut gives a power of 1/2, or -3.01 dB. For a high cut w = 2
    // gives 1/17, or -12.30 dB, and w = 4 gives 1/257, or -24.10 dB. The low cut mirrors this with
    // w = 1/2 and 1/4.
    const double w = std::tan(pi * f / c.rate) / std::tan(pi * c.corner / c.rate);
    const double w4 = w * w * w * w;
    return 10.0 * std::log10(c.cut == Cut::high ? 1.0 / (1.0 + w4) : w4 / (1.0 + w4));
}

class CabinetCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(CabinetCut, isMinus3DbAtTheCornerAndFalls12DbPerOctaveBeyond)
{
    const CutCase c = GetParam();
    // The spectrum of a unit impulse is 1 everywhere, so the transform of the filtered result is
    // the frequency response of the cuts themselves.
    ImpulseResponse r = mono(c.rate, {1.0f});
    // The cut that is not under test gets its off setting, so the measured curve belongs to one
    // filter alone.
    if (c.cut == Cut::low)
        applyCabinetCuts(r, c.corner, cabinetHighCutOffHz);
    else
        applyCabinetCuts(r, cabinetLowCutOffHz, c.corner);
    const auto levelDb = [&](double f) { return db(std::abs(dtft(r.channels[0], f, c.rate))); };

    EXPECT_NEAR(levelDb(c.corner), -3.0103, 0.1);
    // One and two octaves beyond (where still below 0.45 fs), against the
    // prewarped prototype: float samples and a tail cut at -100 dB leave
    // errors far below 0.01 dB even at -24 dB.
    std::vector<double> beyond;
    for (const double octaves : {0.0, 1.0, 2.0})
    {
        const double f =
            c.cut == Cut::low ? c.corner / std::pow(2.0, octaves) : c.corner * std::pow(2.0, octaves);
        // High corners soon run out of band: for 19000 Hz at 48 kHz the limit is 21600 Hz, so only
        // the corner itself is compared. beyond then holds fewer than three levels and the slope
        // check is skipped.
        if (f < 0.45 * c.rate)
        {
            EXPECT_NEAR(levelDb(f), butterworthDb(c, f), 0.01) << octaves << " octaves beyond";
            beyond.push_back(levelDb(f));
        }
    }
    // Between one and two octaves beyond the slope is 12 dB/octave less the
    // knee's 0.2 dB, where the bilinear map is nearly linear there (for the
    // high cut, 4 fc below fs / 10; the map steepens the slope above).
    const bool linearMap = c.cut == Cut::low || 4.0 * c.corner < 0.1 * c.rate;
    // Three levels alone are not enough. A 2000 Hz high cut at 44.1 kHz has all three, but 8000 Hz
    // lies above a tenth of the rate. Among the high cuts listed, only 2000 Hz at 96 kHz reaches
    // the slope check; every low cut does.
    if (beyond.size() == 3 && linearMap)
    {
        // beyond[0] is the corner, so this is the drop from one octave out to two. It is positive
        // because the farther level is lower.
        const double slope = beyond[1] - beyond[2];
        EXPECT_NEAR(slope, 12.0, 0.5);
        std::printf("    %.0f Hz at %.0f Hz: corner %.4f dB, slope %.2f dB/octave\n", c.corner, c.rate,
                    levelDb(c.corner), slope);
    }
}

INSTANTIATE_TEST_SUITE_P(LowAndHigh, CabinetCut,
                         ::testing::Values(CutCase{44100, Cut::low, 80}, CutCase{48000, Cut::low, 300},
                                           CutCase{48000, Cut::low, 21}, CutCase{96000, Cut::low, 150},
                                           CutCase{768000, Cut::low, 40}, CutCase{8000, Cut::low, 120},
                                           CutCase{44100, Cut::high, 2000}, CutCase{48000, Cut::high, 8000},
                                           CutCase{96000, Cut::high, 2000}, CutCase{48000, Cut::high, 19000},
                                           CutCase{192000, Cut::high, 5000}, CutCase{8000, Cut::high, 2000}),
                         [](const ::testing::TestParamInfo<CutCase>& info)
                         {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores. The casts to int drop the decimal point that to_string
                             // would print for a double, giving names such as Low80HzAt44100.
                             return std::string(info.param.cut == Cut::low ? "Low" : "High") +
                                    std::to_string(static_cast<int>(info.param.corner)) + "HzAt" +
                                    std::to_string(static_cast<int>(info.param.rate));
                         });

TEST(CabinetCuts, offSettingsLeaveTheResponseExactlyAsItWas)
{
    struct Case
    {
        double rate, low, high;
    };
    // The channels serve only as data here. The right one is built for 48 kHz and reused at every
    // rate, since the test asks only whether anything changed.
    const std::vector<float> left = brightResponse();
    const std::vector<float> right = DarkResponse(48000.0).samples();
    for (const Case c : {Case{48000, 20, 20000}, Case{44100, 10, 25000}, Case{44100, 20, 19900},
                         Case{32000, 20, 15000}, Case{768000, 20, 20000}})
    {
        ImpulseResponse r = stereo(c.rate, left, right);
        const ImpulseResponse before = r;
        applyCabinetCuts(r, c.low, c.high);
        // Comparing the vectors also compares their lengths, so a tail appended by a cut that
        // should be off would fail as well.
        EXPECT_EQ(r.channels, before.channels) << c.rate << " Hz, " << c.low << ", " << c.high;
    }
    // just inside the ranges they act
    for (const Case c : {Case{48000, 20.5, 20000}, Case{48000, 20, 19900}})
    {
        // 19900 Hz acts here at 48 kHz but is off at 44.1 kHz in the list above, so the limit of
        // the high cut depends on the sample rate and not only on 20 kHz.
        ImpulseResponse r = stereo(c.rate, left, right);
        const ImpulseResponse before = r;
        applyCabinetCuts(r, c.low, c.high);
        EXPECT_NE(r.channels, before.channels) << c.low << ", " << c.high;
    }
}

TEST(CabinetCuts, extendTheResponseUntilWhatWouldFollowIsBelowMinus100Db)
{
    struct Case
    {
        double rate, low, high;
        bool dark; // the dark response, else a unit impulse
    };
    for (const Case c :
         {Case{48000, 21, 20000, false}, Case{44100, 300, 20000, false}, Case{96000, 20, 2000, false},
          Case{48000, 100, 5000, false}, Case{768000, 25, 2000, false}, Case{48000, 21, 2000, true},
          Case{44100, 300, 20000, true}})
    {
        const std::vector<float> x = c.dark ? DarkResponse(c.rate).samples() : std::vector<float>{1.0f};
        ImpulseResponse r = mono(c.rate, x);
        applyCabinetCuts(r, c.low, c.high);
        const std::size_t extended = r.channels[0].size();
        // The tail a cut may append is bounded in seconds, so the allowed number of samples grows
        // with the rate.
        EXPECT_LE(extended, x.size() + static_cast<std::size_t>(cabinetCutMaxTailSeconds * c.rate));

        // The filters run on over a second of zeros: the same samples up to
        // the extension (they are causal), and after it nothing at -100 dB.
        std::vector<float> padded = x;
        padded.resize(x.size() + static_cast<std::size_t>(c.rate), 0.0f);
        ImpulseResponse longer = mono(c.rate, padded);
        applyCabinetCuts(longer, c.low, c.high);
        ASSERT_TRUE(std::equal(r.channels[0].begin(), r.channels[0].end(), longer.channels[0].begin()));
        // The threshold uses the peak of the filtered response, not that of the input, because the
        // cuts change the level.
        const float threshold = 1e-5f * peak(r);
        float after = 0.0f;
        // Starts where the shorter run stopped, so it measures exactly what that run left out.
        for (std::size_t i = extended; i < longer.channels[0].size(); ++i)
            after = std::max(after, std::fabs(longer.channels[0][i]));
        EXPECT_LT(after, threshold) << c.rate << " Hz, cuts " << c.low << " / " << c.high;

        // Must follow the checks, because it shortens r. From here on r serves only the printed
        // summary; trimming leaves its peak unchanged.
        trimTrailingSilence(r);
        std::printf("    %.0f Hz, cuts %.0f / %.0f Hz on %s: %zu samples after the cuts, %d above -100 dB, "
                    "then at most %.1f dB\n",
                    c.rate, c.low, c.high, c.dark ? "the dark response" : "an impulse", extended, r.length(),
                    db(after / peak(r)));
    }
}

TEST(CabinetCuts, bothCutsTogetherMultiplyTheirResponses)
{
    const double rate = 48000.0;
    ImpulseResponse r = mono(rate, {1.0f});
    applyCabinetCuts(r, 150.0, 4000.0);
    // The cuts run in series, so their magnitudes multiply and their decibels add. The frequencies
    // cover both corners, an octave outside each, and 800 Hz, where both curves are close to 0 dB.
    for (const double f : {75.0, 150.0, 800.0, 4000.0, 8000.0})
        EXPECT_NEAR(db(std::abs(dtft(r.channels[0], f, rate))),
                    butterworthDb({rate, Cut::low, 150.0}, f) + butterworthDb({rate, Cut::high, 4000.0}, f),
                    0.01)
            << f << " Hz";
}

TEST(CabinetCuts, stereoChannelsAreFilteredAsTheyWouldBeAlone)
{
    const std::vector<float> left = brightResponse();
    std::vector<float> right = DarkResponse(44100.0).samples();
    ImpulseResponse both = stereo(44100.0, left, right);
    // Copied after stereo() has padded the left channel and before the cuts change it. The 48 bare
    // samples would give a mono result of another length, and the exact comparison would fail. The
    // right channel is the longer one and was not padded.
    std::vector<float> paddedLeft = both.channels[0];
    applyCabinetCuts(both, 120.0, 6000.0);
    ImpulseResponse l = mono(44100.0, paddedLeft);
    ImpulseResponse rr = mono(44100.0, right);
    applyCabinetCuts(l, 120.0, 6000.0);
    applyCabinetCuts(rr, 120.0, 6000.0);
    EXPECT_EQ(both.channels[0], l.channels[0]);
    EXPECT_EQ(both.channels[1], rr.channels[0]);
}

// ---------------------------------------------------------------------------
// Loudness

TEST(Loudness, matchesTheIntegralOverLogFrequencyEvaluatedByBruteForce)
{
    const double rate = 48000.0;
    const DarkResponse dark(rate);
    const ImpulseResponse darkResponse = mono(rate, dark.samples());
    const ImpulseResponse brightResponseMono = mono(rate, brightResponse());
    // the dark one's spectrum in closed form; its cut tail (-110 dB) changes it by 0.0001 dB
    const double darkReference = bruteForceLoudnessDb([&](double f) { return dark.power(f); });
    const double brightReference = bruteForceLoudnessDb(brightResponseMono);
    const ImpulseResponse both = stereo(rate, brightResponse(), dark.samples());
    // Zeros add nothing to dtft's sum, but with them each of the 40001 frequencies would read
    // about 21600 samples rather than 48.
    const std::vector<float> bright = brightResponse(); // the left channel without its padding
    const double stereoReference = bruteForceLoudnessDb(
        [&](double f) { return 0.5 * (std::norm(dtft(bright, f, rate)) + dark.power(f)); });
    // The measure integrates exactly; Simpson's rule on 40000 intervals and
    // float samples agree to far better than 0.001 dB.
    EXPECT_NEAR(responseLoudnessDb(darkResponse), darkReference, 0.001);
    EXPECT_NEAR(responseLoudnessDb(brightResponseMono), brightReference, 0.001);
    EXPECT_NEAR(responseLoudnessDb(both), stereoReference, 0.001);
    std::printf("    dark %.4f dB (brute force %.4f), bright %.4f dB (%.4f), stereo %.4f dB (%.4f)\n",
                responseLoudnessDb(darkResponse), darkReference, responseLoudnessDb(brightResponseMono),
                brightReference, responseLoudnessDb(both), stereoReference);
}

TEST(Loudness, ofAnImpulseIsItsLevel)
{
    for (const double rate : {8000.0, 44100.0, 768000.0})
        for (const float a : {1.0f, -0.25f, 3.0f})
        {
            // One sample at any position has the magnitude |a| at every frequency, and its
            // position affects only the phase. The mean power is therefore a^2: -0.25 gives -12.04
            // dB. At 8 kHz the Nyquist frequency lies below the measure's 5 kHz upper end, and the
            // result must still be exact.
            std::vector<float> x(37, 0.0f);
            x[11] = a; // a delay changes nothing
            EXPECT_NEAR(responseLoudnessDb(mono(rate, x)), db(std::fabs(a)), 1e-9) << rate << " Hz, " << a;
        }
}

TEST(NormaliseLoudness, bringsABrightShortAndADarkLongResponseToZeroDb)
{
    const double rate = 48000.0;
    const DarkResponse dark(rate);
    ImpulseResponse darkResponse = mono(rate, dark.samples());
    ImpulseResponse brightResponseMono = mono(rate, brightResponse());
    // Both levels are taken before normaliseLoudness, which scales the samples in place.
    const double darkBefore = bruteForceLoudnessDb([&](double f) { return dark.power(f); });
    const double brightBefore = bruteForceLoudnessDb(brightResponseMono);
    ASSERT_GT(std::fabs(darkBefore - brightBefore), 20.0); // very different to begin with

    // The gain is returned as a linear factor. The dark response's closed form does not see the
    // scaled samples, so db(darkGain) is added to its earlier level instead.
    const double darkGain = normaliseLoudness(darkResponse);
    normaliseLoudness(brightResponseMono);
    // Each is then 0 dB by the brute-force measure: the dark one's closed form
    // scaled by its gain, the bright one's samples as they now are.
    const double darkAfter = darkBefore + db(darkGain);
    const double brightAfter = bruteForceLoudnessDb(brightResponseMono);
    EXPECT_NEAR(darkAfter, 0.0, 0.01);
    EXPECT_NEAR(brightAfter, 0.0, 0.01);
    EXPECT_NEAR(darkAfter, brightAfter, 0.01);
    std::printf("    before: dark %.2f dB, bright %.2f dB; after: %.5f dB, %.5f dB\n", darkBefore,
                brightBefore, darkAfter, brightAfter);
}

TEST(NormaliseLoudness, stereoTakesOneGainForBothChannels)
{
    const double rate = 44100.0;
    std::vector<float> right = DarkResponse(rate).samples();
    // Lowered by 20 dB so that the channels differ in level; separate gains per channel would then
    // give other samples than the one gain checked below.
    for (float& v : right)
        v *= 0.1f;
    const ImpulseResponse before = stereo(rate, brightResponse(), right);
    ImpulseResponse r = before;
    const double gain = normaliseLoudness(r);
    // Exact equality requires the product to be formed in double and rounded to float once. ASSERT
    // stops at the first mismatch instead of reporting one for each of thousands of samples.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < r.channels[c].size(); ++i)
            ASSERT_EQ(r.channels[c][i], static_cast<float>(gain * before.channels[c][i])) << c << ", " << i;
    EXPECT_NEAR(responseLoudnessDb(r), 0.0, 1e-6);
}

TEST(NormaliseLoudness, silentResponseStaysSilent)
{
    ImpulseResponse r = stereo(48000.0, std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
    // No gain can bring silence to 0 dB, since its logarithm is minus infinity. The expected
    // factor is 1, with samples and length left alone, so no infinity or NaN enters the response.
    EXPECT_EQ(normaliseLoudness(r), 1.0);
    EXPECT_EQ(peak(r), 0.0f);
    EXPECT_EQ(r.length(), 64);
}

// ---------------------------------------------------------------------------
// The whole preparation

// Decaying noise, still at -40 dB after one second.
ImpulseResponse decayingNoise(double rate, double seconds, int channels)
{
    // The fixed seed repeats the same noise in every run. One generator fills the channels in
    // turn, so stereo channels get different noise.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    ImpulseResponse r;
    r.sampleRate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    r.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n));
    for (auto& c : r.channels)
        for (std::size_t i = 0; i < n; ++i)
            c[i] = dist(rng) * static_cast<float>(std::pow(10.0, -2.0 * static_cast<double>(i) / rate));
    return r;
}

struct PrepareCase
{
    double sourceRate, hostRate, low, high, seconds;
    int channels;
};

class PrepareCabinetResponse : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(PrepareCabinetResponse, isTheStepsInTheirOrder)
{
    const PrepareCase c = GetParam();
    const ImpulseResponse source = decayingNoise(c.sourceRate, c.seconds, c.channels);
    const ImpulseResponse prepared = prepareCabinetResponse(source, c.hostRate, c.low, c.high);

    // The order matters. The first trim removes silence before filtering, and the second removes
    // what the cuts appended beyond need. Capping comes before normalising because shortening and
    // fading change the loudness, and the gain has to fit the final samples.
    ImpulseResponse steps = resampleResponse(source, c.hostRate);
    trimTrailingSilence(steps);
    applyCabinetCuts(steps, c.low, c.high);
    trimTrailingSilence(steps);
    capLength(steps, 1.0, 0.010);
    normaliseLoudness(steps);

    EXPECT_EQ(prepared.sampleRate, c.hostRate);
    EXPECT_EQ(prepared.channels, steps.channels); // only what cannot be played is left unresampled
    // One second at the host rate is exactly hostRate samples, the cap used in the steps above.
    EXPECT_LE(prepared.length(), static_cast<int>(std::lround(c.hostRate)));
    EXPECT_NEAR(responseLoudnessDb(prepared), 0.0, 1e-4);
}

// Four of the sources last longer than one second and are still at -40 dB there, so the cap acts
// on them; the 0.3 s one stays below it. The list also holds an equal-rate pair and two cases with
// both cuts off.
INSTANTIATE_TEST_SUITE_P(SourcesAndHosts, PrepareCabinetResponse,
                         ::testing::Values(PrepareCase{44100, 48000, 100, 6000, 0.3, 1},
                                           PrepareCase{96000, 44100, 20, 20000, 3.0, 2},
                                           PrepareCase{48000, 48000, 20, 20000, 2.0, 2},
                                           PrepareCase{8000, 96000, 250, 3000, 1.5, 1},
                                           PrepareCase{192000, 48000, 60, 12000, 1.2, 2}));

TEST(PrepareCabinetResponseAtEqualRates, withTheControlsOffIsTheTrimmedResponseAtZeroDb)
{
    ImpulseResponse source = mono(48000.0, brightResponse());
    // Appends 1952 zeros that the preparation has to remove again; the expected response never has
    // them.
    source.channels[0].resize(2000, 0.0f);
    // Equal rates copy the response, 20 Hz and 20 kHz switch the cuts off, and the length is far
    // below one second. Only trimming and normalising are left to act, and those are the two steps
    // applied to expected.
    const ImpulseResponse prepared = prepareCabinetResponse(source, 48000.0, 20.0, 20000.0);
    ImpulseResponse expected = mono(48000.0, brightResponse());
    trimTrailingSilence(expected);
    normaliseLoudness(expected);
    EXPECT_EQ(prepared.channels, expected.channels);
    EXPECT_NEAR(bruteForceLoudnessDb(prepared), 0.0, 0.01);
}
} // namespace
