#pragma once

#include "GuitarDi.h"

#include <vector>

// What a guitarist hears in an amp's render of a GuitarDi track, section by
// section. The render is mono, aligned with the track, at its rate.
namespace DiMeasures
{
// Rests are judged from this long after they begin: the muted strings, the
// amp's ring, the gate's hold and release and the cabinet's tail are over.
constexpr double restSettleSeconds = 0.5;

struct Levels
{
    double integratedLufs; // BS.1770, the whole render
    double truePeakDb;     // dBTP
    double peakDb;         // dBFS, sample peak
    double playingRmsDb;   // dBFS over every played section
    double restRmsDb;      // dBFS, the loudest settled rest
    double restPeakDb;     // dBFS, the highest sample of the settled rests
    double noteDecayDb;    // the held low E: 50 ms level at 0.1 s minus at 2.0 s after the pick
    double chordDecayDb;   // the held chord: the same
    double chugDepthDb;    // palm mutes: mean over chugs of the 5 ms level's peak minus its valley
    double lowEOctaveDb;   // the held low E's fundamental minus its octave (Hann window, 0.3-1.3 s)
};

Levels measure(const GuitarDi::Track& di, const std::vector<float>& render);

// How far `gated` falls under `ungated` over the first `seconds` of each held
// chord and held note (20 ms RMS windows from 20 ms after the pick), dB; 0
// when it never falls.
double heldLossDb(const GuitarDi::Track& di, const std::vector<float>& gated,
                  const std::vector<float>& ungated, double seconds);

// The gate's state through a render: the times (s) at which it opened and closed.
struct GateTimeline
{
    bool openAtStart = true;
    std::vector<double> opens, closes;
};

// Openings and closings no playing explains: an opening in a settled rest, a
// closing while a phrase, held note or chord still sounds, and more openings
// in the chugs than there are picks.
int chatter(const GuitarDi::Track& di, const GateTimeline& gate);

double toDb(double amplitude); // -infinity for 0
} // namespace DiMeasures
