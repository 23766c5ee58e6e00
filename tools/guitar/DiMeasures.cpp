/*
 * Turns a render of the guitar track into figures by cutting it at the track's section times and
 * taking levels of the pieces. Seconds become clamped sample ranges, and the RMS and
 * single-frequency helpers work on those ranges. The level measurements and the gated/ungated
 * comparison read audio, while the chatter count reads only gate event times against the same
 * sections. Nothing is kept between calls, but buffers must start where the track starts, since
 * times are converted with the track's rate.
 */
#include "DiMeasures.h"

#include "loudness/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DiMeasures
{
namespace
{
constexpr double pi = 3.14159265358979323846;

struct Span
{
    size_t first, last; // [first, last)
};

// Times round to the nearest sample and are clamped to the buffer, so a window past the end comes
// back short or empty. At 48 kHz, 0.1 to 0.15 s gives [4800, 7200). Adjoining sections round their
// shared time alike, leaving no gap or overlap.
Span span(const GuitarDi::Track& di, const std::vector<float>& x, double from, double to)
{
    const auto clampIndex = [&](double t)
    { return std::min(x.size(), static_cast<size_t>(std::max(0.0, std::round(t * di.sampleRate)))); };
    return {clampIndex(from), clampIndex(to)};
}

double sumSquares(const std::vector<float>& x, Span s)
{
    double sum = 0.0;
    for (size_t i = s.first; i < s.last; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

double rmsDb(const std::vector<float>& x, Span s)
{
    const double sum = sumSquares(x, s);
    // The length test guards the division. The factor is 10 because the mean is still squared: a
    // constant 0.1 gives 0.01, hence -20 dB.
    return s.last > s.first && sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(s.last - s.first))
                                         : -std::numeric_limits<double>::infinity();
}

// |X(f)| of a Hann-windowed span (Goertzel).
double magnitudeAt(const std::vector<float>& x, Span s, double f, double rate)
{
    const double w = 2.0 * pi * f / rate;
    const double c = 2.0 * std::cos(w);
    const double n = static_cast<double>(s.last - s.first);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = s.first; i < s.last; ++i)
    {
        // The Hann taper keeps a strong partial from leaking into the reading at another
        // frequency.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i - s.first) / n);
        const double s0 = hann * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can leave the squared magnitude slightly below zero, which would make the root NaN.
    // The result is not scaled for length or window, so compare only values from equal spans.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

bool played(GuitarDi::Kind k)
{
    return k != GuitarDi::Kind::rest;
}
} // namespace

double toDb(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

Levels measure(const GuitarDi::Track& di, const std::vector<float>& render)
{
    // Zeroed first: a track without a held note, chord or chugs leaves those differences at 0 dB.
    Levels levels{};
    LoudnessMeter meter(1, di.sampleRate);
    const float* channel[1] = {render.data()};
    meter.add(channel, static_cast<int>(render.size()));
    levels.integratedLufs = meter.integratedLufs();
    levels.truePeakDb = meter.truePeakDb();
    double peak = 0.0;
    for (const float v : render)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    levels.peakDb = toDb(peak);

    double playing = 0.0, playingCount = 0.0, restPeak = 0.0;
    levels.restRmsDb = -std::numeric_limits<double>::infinity();
    for (const auto& s : di.sections)
    {
        if (played(s.kind))
        {
            const auto sp = span(di, render, s.start, s.end);
            playing += sumSquares(render, sp);
            playingCount += static_cast<double>(sp.last - sp.first);
            continue;
        }
        // A rest shorter than the settling time yields an empty span, which cannot raise either
        // maximum. A rest from 0 to 0.8 s is judged over its last 0.3 s.
        const auto sp = span(di, render, std::min(s.start + restSettleSeconds, s.end), s.end);
        levels.restRmsDb = std::max(levels.restRmsDb, rmsDb(render, sp));
        for (size_t i = sp.first; i < sp.last; ++i)
            restPeak = std::max(restPeak, static_cast<double>(std::abs(render[i])));
    }
    // Energy is pooled over samples, so longer sections weigh more. The floor of 1 avoids 0/0 when
    // nothing was played.
    levels.playingRmsDb = toDb(std::sqrt(playing / std::max(1.0, playingCount)));
    levels.restPeakDb = toDb(restPeak);

    for (const auto& s : di.sections)
    {
        if (s.kind == GuitarDi::Kind::heldNote)
        {
            const double t = s.start;
            levels.noteDecayDb = rmsDb(render, span(di, render, t + 0.1, t + 0.15)) -
                                 rmsDb(render, span(di, render, t + 2.0, t + 2.05));
            // One second of signal resolves a few hertz, enough to part the low E from its octave,
            // and starts after the pick's attack.
            const auto window = span(di, render, t + 0.3, t + 1.3);
            levels.lowEOctaveDb = toDb(magnitudeAt(render, window, di.lowEHz, di.sampleRate)) -
                                  toDb(magnitudeAt(render, window, 2.0 * di.lowEHz, di.sampleRate));
        }
        if (s.kind == GuitarDi::Kind::heldChord)
            levels.chordDecayDb = rmsDb(render, span(di, render, s.start + 0.1, s.start + 0.15)) -
                                  rmsDb(render, span(di, render, s.start + 2.0, s.start + 2.05));
        if (s.kind == GuitarDi::Kind::chugs)
        {
            // Each chug from its pick to the next (the last one over as long):
            // the loudest and the quietest 5 ms of it.
            double depth = 0.0;
            for (size_t k = 0; k < s.picks.size(); ++k)
            {
                const double from = s.picks[k];
                const double to = k + 1 < s.picks.size() ? s.picks[k + 1] : from + (from - s.picks[k - 1]);
                double loudest = -1e30, quietest = 1e30;
                // Only whole 5 ms windows count; a remainder before the next pick is dropped.
                for (double t = from; t + 0.005 <= to; t += 0.005)
                {
                    const double level = rmsDb(render, span(di, render, t, t + 0.005));
                    loudest = std::max(loudest, level);
                    quietest = std::min(quietest, level);
                }
                depth += loudest - quietest;
            }
            levels.chugDepthDb = depth / static_cast<double>(std::max<size_t>(1, s.picks.size()));
        }
    }
    return levels;
}

double heldLossDb(const GuitarDi::Track& di, const std::vector<float>& gated,
                  const std::vector<float>& ungated, double seconds)
{
    double loss = 0.0;
    for (const auto& s : di.sections)
    {
        if (s.kind != GuitarDi::Kind::heldChord && s.kind != GuitarDi::Kind::heldNote)
            continue;
        // With seconds = 0.11 the windows start 0.02, 0.04, 0.06 and 0.08 s after the pick. The
        // section's end is not checked, so a longer value reads into what follows.
        for (double t = s.start + 0.02; t + 0.02 <= s.start + seconds; t += 0.02)
        {
            const double g = rmsDb(gated, span(di, gated, t, t + 0.02));
            const double u = rmsDb(ungated, span(di, ungated, t, t + 0.02));
            // If both windows are digitally silent the difference is NaN, and this argument order
            // keeps the old loss.
            loss = std::max(loss, u - g);
        }
    }
    return loss;
}

int chatter(const GuitarDi::Track& di, const GateTimeline& gate)
{
    int count = 0;
    for (const auto& s : di.sections)
    {
        const auto within = [](const std::vector<double>& times, double from, double to)
        {
            // Half-open like the sections, so an event exactly at a section's end is left to the
            // next one.
            return static_cast<int>(
                std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
        };
        switch (s.kind)
        {
        case GuitarDi::Kind::rest:
            count += within(gate.opens, s.start + restSettleSeconds, s.end);
            break;
        case GuitarDi::Kind::phrase:
        case GuitarDi::Kind::heldNote:
        case GuitarDi::Kind::heldChord:
            count += within(gate.closes, s.start, s.end);
            break;
        case GuitarDi::Kind::chugs:
            // Ten openings for eight picks add 2; five add 0 and cannot offset counts from other
            // sections. The range begins 10 ms early to include a gate opening just ahead of the
            // first pick.
            count +=
                std::max(0, within(gate.opens, s.start - 0.01, s.end) - static_cast<int>(s.picks.size()));
            break;
        }
    }
    return count;
}
} // namespace DiMeasures
