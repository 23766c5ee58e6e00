#pragma once

#include "HalfbandDecimator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct PitchReading
{
    double frequency = 0.0;          // Hz: the first partial of the note
    double clarity = 0.0;            // 0..1: peak of the normalised autocorrelation
    double secondsSinceAttack = 0.0; // from the detected attack to the end of the analysed audio
    std::uint32_t attack = 0;        // counts attacks; changes when a new note is struck
};

// The fundamental of a guitar or bass note, 30 Hz to 1.4 kHz, from a mono
// stream at 8 to 192 kHz, for a tuner. Runs on an analysis thread: push feeds
// audio and analyses every 10 ms; nothing after the constructor allocates.
//
// The stream is halved down to 11-22 kHz (HalfbandDecimator). An attack is a
// 2.5 ms block whose energy is 6 dB above the loudest block of the 50 ms
// before it (longer than a period at 30 Hz, so a low note's own waveform does
// not retrigger), or that rises out of silence. Each analysis then works on
// the audio since the last attack, in two steps:
//
// 1. Period, robust to octave errors. McLeod's normalised square difference
//    n(t) = 2 r(t) / sum(x_j^2 + x_{j+t}^2) over a 69 ms frame (two periods of
//    29 Hz), r by FFT, the spectrum zero-padded so that n is sampled at
//    40 kHz or more (a 1.4 kHz period at 8 kHz is 5.7 samples: the peaks need
//    the finer lags). The period is the first key maximum (the highest point
//    of each positive lobe, refined by a parabola) within 0.9 of the highest:
//    a second partial twice the fundamental gives a peak near 0.6 at half the
//    period and cannot win. That peak's height is the clarity: 0.9 and more
//    for a sounding note; silence, hiss and pink noise stay under 0.5.
//
// 2. Frequency of the first partial. The period of step 1 is a compromise
//    over all partials, and a string's upper partials are sharp
//    (f_k = k f_1 sqrt((1 + B k^2) / (1 + B))): at B = 1e-4, ten 1/k partials
//    pull it ~3 cents sharp. So the frequency is refined on the fundamental
//    alone: the maximum of |X(f)|^2, X the spectrum of the Kaiser-windowed
//    frame since the attack (up to 200 ms or 10 periods), found by Newton
//    steps on X and its first two derivatives in f from step 1's estimate.
//    The window's main lobe is kept inside the spacing of the partials, so
//    the second partial's leakage moves the peak by a small fraction of a
//    cent; a real envelope (decay) widens the peak symmetrically and does not
//    move it. The frame starts at the attack so that no step in the signal
//    sits under the window.
//
// A reading needs the level above -90 dBFS rms, clarity >= 0.9 (0.8 to go
// on reading the same attack), at least 4 periods since the attack (132 ms
// at 30.2 Hz; step 1's frame sets a floor of 69 ms), and the refined
// frequency within 40 cents of step 1's. The reading comes 70-145 ms after
// the attack.
class PitchDetector
{
public:
    static constexpr double lowestFrequency = 29.0;    // Hz searched (B0 is 30.87 Hz)
    static constexpr double highestFrequency = 1500.0; // Hz searched
    static constexpr double hopSeconds = 0.010;
    // Step 2's frame: the audio since the attack, up to 200 ms or 10 periods,
    // whichever is longer (345 ms at 29 Hz).
    static constexpr double refineSeconds = 0.200;
    static constexpr double refinePeriods = 10.0;

    explicit PitchDetector(double sampleRate);
    ~PitchDetector();
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    // Feeds x[0..n) and runs every analysis whose hop ends inside it.
    void push(const float* x, int n);

    // The latest analysis' note, or nothing for silence, noise or an attack
    // too recent to read.
    std::optional<PitchReading> reading() const { return current; }

    // Clarity of the latest analysis, reading or not (0 for silence or an
    // attack younger than one frame of step 1): how periodic the input is.
    double latestClarity() const { return latest; }

    // Forgets the audio (e.g. after samples were lost on the way).
    void reset();

    double analysisRate() const { return rate; }

private:
    struct Fft;

    void analyse();
    void trackAttacks(const float* hop, std::int64_t hopStart);
    bool findPeriod(const float* frame, int length, double& period, double& clarity);
    bool refineFundamental(const float* frame, int length, double guess, double& frequency);
    void copyRecent(int length, float* dest) const;

    HalfbandDecimator decimator;
    double rate; // analysis rate

    int hop;          // samples between analyses
    int subBlock;     // attack detector's energy block
    int maxLag;       // longest period searched
    int minLag;       // shortest period searched
    int coarseLength; // frame of step 1
    int maxRefineLength;

    std::vector<float> history; // circular, power-of-two size
    std::int64_t written = 0;   // analysis-rate samples so far
    int sinceHop = 0;

    std::vector<float> decimated; // push's scratch
    std::vector<float> frame;     // analysis scratch
    int lagOversampling;          // lags of the difference function per sample
    std::vector<double> overlapEnergy;
    std::vector<float> nsdf;
    std::vector<double> window; // step 2's Kaiser window, kept while length and beta stay
    int windowLength = 0;
    double windowBeta = -1.0;
    std::vector<double> windowed;
    std::unique_ptr<Fft> forwardFft;
    std::unique_ptr<Fft> inverseFft;

    // Attack detector.
    static constexpr int energyBlocks = 20;
    double energies[energyBlocks] = {};
    int energyPos = 0;
    std::int64_t attackAt = 0;
    std::int64_t lastAttackDetected = -1000000000;
    std::uint32_t attacks = 0;

    double latest = 0.0;
    std::optional<PitchReading> current;
};
