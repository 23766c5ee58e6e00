// The chain split at the power amp (drive and preamp at one rate, the
// decimator, the power amp at half of it): through fades of the preamp and
// the power amp (the line-level signal then plays) and glides, a stretch
// gives the same bits however it is cut into runs, alone and as a pair.

#include "RealChain.h"

#include "engine/ChannelChain.h"

#include "models/PreampChannels.h"
#include "oversampling/FirDecimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr double stageRate = 96000.0; // drive and preamp; the power amp at half
constexpr int division = 2;
constexpr int length = 9000; // stage samples

// Changes at stage samples (multiples of the division, as ticks fall on host
// samples), each fade or glide ending inside the stretch after it.
struct Change
{
    int at;
    void (*apply)(ChannelChain&, const ChainSettings&);
};
const Change changes[] = {
    {600, [](ChannelChain& c, const ChainSettings& s) { c.inputGain.glideTo(2.0, s.fades.gainRamp); }},
    {1800, [](ChannelChain& c, const ChainSettings& s) { c.powerAmpFades.setOn(false, s.powerAmpFades); }},
    {3600, [](ChannelChain& c, const ChainSettings& s) { c.preampFades.setOn(false, s.fades); }},
    {5000, [](ChannelChain& c, const ChainSettings& s) { c.powerAmpFades.setOn(true, s.powerAmpFades); }},
    {6400, [](ChannelChain& c, const ChainSettings& s) { c.preampFades.setOn(true, s.fades); }},
    {7600,
     [](ChannelChain& c, const ChainSettings& s) { c.outputGain.glideTo(1.5, s.powerAmpFades.gainRamp); }},
};

std::vector<double> note(double frequency)
{
    std::vector<double> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] = 0.4 * std::sin(6.283185307179586 * frequency * i / stageRate);
    return x;
}

// The two chains' outputs at the power amp's rate, each stretch between two
// changes cut into runs of runLength stage samples (0: one run).
std::array<std::vector<double>, 2> render(bool pair, int runLength)
{
    RealChain left(stageRate, stageRate / division), right(stageRate, stageRate / division);
    ChainSettings settings;
    settings.fades = {192, 96, 240}; // stage samples: glides, fades and warm-ups end inside stretches
    settings.powerAmpFades = {96, 48, 120};
    PairForms forms;
    FirDecimator middle;
    middle.prepare(designFirDecimator(static_cast<std::uint64_t>(stageRate), division, 48000, FilterSpec{}),
                   4, length);
    std::array<std::vector<double>, 2> x = {note(110.0), note(164.8)};
    std::array<std::vector<double>, 2> line = {std::vector<double>(length), std::vector<double>(length)};
    std::array<std::vector<double>, 2> y = {std::vector<double>(length / division),
                                            std::vector<double>(length / division)};
    std::array<std::vector<double>, 2> lowLine = y;
    size_t next = 0;
    for (int start = 0; start < length;)
    {
        for (; next < std::size(changes) && changes[next].at == start; ++next)
            for (RealChain* c : {&left, &right})
                changes[next].apply(c->chain, settings);
        const int end = next < std::size(changes) ? changes[next].at : length;
        const int count = runLength > 0 ? std::min(runLength, end - start) : end - start;
        const int low = start / division;
        const int n = count / division;
        if (pair)
            ChannelChain::processFrontPair(left.chain, right.chain, x[0].data() + start, x[1].data() + start,
                                           line[0].data() + start, line[1].data() + start, count, settings,
                                           &forms);
        else
            left.chain.processFront(x[0].data() + start, line[0].data() + start, count, settings);
        std::array<const double*, 2> heard{};
        for (int ch = 0; ch < (pair ? 2 : 1); ++ch)
        {
            const auto k = static_cast<size_t>(ch);
            const ChannelChain& chain = ch == 0 ? left.chain : right.chain;
            middle.process(ch, x[k].data() + start, count, y[k].data() + low);
            const bool needed = chain.backNeedsLine();
            middle.process(ch + 2, line[k].data() + start, count, needed ? lowLine[k].data() + low : nullptr);
            heard[k] = needed ? lowLine[k].data() + low : nullptr;
        }
        if (pair)
            ChannelChain::processBackPair(left.chain, right.chain, y[0].data() + low, y[1].data() + low,
                                          heard[0], heard[1], n, settings, &forms);
        else
            left.chain.processBack(y[0].data() + low, heard[0], n, settings);
        start += count;
    }
    EXPECT_TRUE(left.chain.frontSteady() && left.chain.backSteady());
    return y;
}
} // namespace

TEST(DividedChain, aStretchGivesTheSameBitsHoweverItIsCutIntoRuns)
{
    for (const bool pair : {false, true})
    {
        SCOPED_TRACE(pair ? "pair" : "alone");
        const auto whole = render(pair, 0);
        double peak = 0.0, linePeak = 0.0;
        for (size_t i = 0; i < whole[0].size(); ++i)
            peak = std::max(peak, std::abs(whole[0][i]));
        // While the power amp is out the line-level signal plays: quieter, not silent.
        for (size_t i = 3000 / division; i < 3500 / division; ++i)
            linePeak = std::max(linePeak, std::abs(whole[0][i]));
        ASSERT_GT(peak, 0.1);
        EXPECT_LT(linePeak, 0.5 * peak);
        EXPECT_GT(linePeak, 0.001 * peak);
        for (const int runLength : {2, 14, 64})
        {
            SCOPED_TRACE(runLength);
            const auto cut = render(pair, runLength);
            for (int ch = 0; ch < (pair ? 2 : 1); ++ch)
                for (size_t i = 0; i < whole[0].size(); ++i)
                    ASSERT_EQ(cut[static_cast<size_t>(ch)][i], whole[static_cast<size_t>(ch)][i])
                        << "channel " << ch << ", sample " << i;
        }
    }
}
