#include "GuitarDi.h"

#include <algorithm>
#include <cmath>

namespace GuitarDi
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A small generator of its own, so the track does not depend on a standard
// library's distributions.
struct Random
{
    uint64_t state;
    explicit Random(uint32_t seed) : state(0x9e3779b97f4a7c15ull ^ seed) {}
    uint64_t bits()
    {
        state += 0x9e3779b97f4a7c15ull; // splitmix64
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(bits() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    double gaussian()
    {
        const double u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * uniform());
    }
    int below(int n) { return static_cast<int>(uniform() * n); }
};

// One string from its pick to its mute. Karplus-Strong: a loop of one period
// holding a low-passed noise burst (the pick), averaged over two taps each
// trip (the string's losses, half a sample of delay). After muteAt the string
// fades with the hand's time constant.
struct Pluck
{
    double onset;      // s
    double frequency;  // Hz
    double amplitude;  // of the burst
    double brightness; // 0..1, one-pole coefficient of the burst: pick position and hardness
    double loss;       // per trip
    double muteAt;     // s
    double muteTau;    // s
};

// The loop length a string of this pitch gets (the average adds half a sample).
int loopLength(double frequency, double rate)
{
    return std::max(2, static_cast<int>(std::lround(rate / frequency - 0.5)));
}

void render(const Pluck& p, double rate, Random& random, std::vector<double>& out)
{
    const int length = loopLength(p.frequency, rate);
    std::vector<double> loop(static_cast<size_t>(length));
    double lowpassed = 0.0, mean = 0.0;
    for (auto& v : loop)
    {
        lowpassed += p.brightness * (random.uniform(-1.0, 1.0) - lowpassed);
        v = lowpassed;
        mean += v;
    }
    mean /= length;
    for (auto& v : loop)
        v = p.amplitude * (v - mean);

    const auto first = static_cast<size_t>(std::lround(p.onset * rate));
    const auto muted = static_cast<size_t>(std::lround(p.muteAt * rate));
    const auto last = std::min(out.size(), muted + static_cast<size_t>(8.0 * p.muteTau * rate));
    const double fade = std::exp(-1.0 / (p.muteTau * rate));
    double gain = 1.0;
    size_t pos = 0;
    for (size_t n = first; n < last; ++n)
    {
        const size_t next = (pos + 1) % loop.size();
        const double y = loop[pos];
        loop[pos] = p.loss * 0.5 * (y + loop[next]);
        pos = next;
        if (n >= muted)
            gain *= fade;
        out[n] += gain * y;
    }
}

double midiHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

double rms(const std::vector<double>& x)
{
    double sum = 0.0;
    for (const double v : x)
        sum += v * v;
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, x.size())));
}
} // namespace

PickupNoise noiseOf(Pickup pickup)
{
    return pickup == Pickup::singleCoil ? PickupNoise{-9.0, -60.0, -70.0} : PickupNoise{-13.0, -80.0, -76.0};
}

const char* nameOf(Pickup pickup)
{
    return pickup == Pickup::singleCoil ? "single-coil" : "humbucker";
}

Track make(Pickup pickup, double sampleRate, uint32_t seed)
{
    Random random(seed);
    Track track;
    track.sampleRate = sampleRate;
    const double rate = sampleRate;
    const double tone = pickup == Pickup::singleCoil ? 1.0 : 0.75; // a humbucker picks darker
    std::vector<Pluck> plucks;

    const auto rest = [&](double start, double end) {
        track.sections.push_back({Kind::rest, start, end, {}});
    };

    // Rests of 1.5 s: long enough for the amp's and cabinet's ring to end and
    // the pickup's noise to be heard alone for a second.
    rest(0.0, 0.8);

    // A phrase of eight notes, eighths at 120 bpm, on the middle strings
    // (MIDI 45..67); each note is lifted as the next one sounds.
    {
        Section s{Kind::phrase, 0.8, 3.3, {}};
        for (int i = 0; i < 8; ++i)
            s.picks.push_back(0.8 + 0.25 * i);
        for (size_t i = 0; i < s.picks.size(); ++i)
        {
            const int note = 45 + random.below(23);
            const double mute = i + 1 < s.picks.size() ? s.picks[i + 1] + 0.03 : s.end;
            plucks.push_back({s.picks[i], midiHz(note), random.uniform(0.30, 0.45),
                              tone * random.uniform(0.45, 0.85), 0.996, mute, 0.015});
        }
        track.sections.push_back(s);
    }
    rest(3.3, 4.8);

    // The open low E, picked firmly and left to ring for 2.5 s.
    {
        Section s{Kind::heldNote, 4.8, 7.3, {4.8}};
        const double f = midiHz(40);
        track.lowEHz = rate / (loopLength(f, rate) + 0.5);
        plucks.push_back({s.start, f, 0.45, tone * 0.6, 0.9985, s.end, 0.015});
        track.sections.push_back(s);
    }
    rest(7.3, 8.8);

    // An open E major, strummed down (12 ms from string to string), held 3 s.
    {
        Section s{Kind::heldChord, 8.8, 11.8, {8.8}};
        const int chord[6] = {40, 47, 52, 56, 59, 64};
        for (int k = 0; k < 6; ++k)
            plucks.push_back({s.start + 0.012 * k, midiHz(chord[k]), 0.16, tone * 0.6, 0.997, s.end, 0.015});
        track.sections.push_back(s);
    }
    rest(11.8, 13.3);

    // Palm-muted E5 (E2 B2 E3), eight eighths: the heel of the hand damps the
    // strings from the pick on (60 ms), so each chug has died before the next.
    {
        Section s{Kind::chugs, 13.3, 15.3, {}};
        const int chord[3] = {40, 47, 52};
        for (int i = 0; i < 8; ++i)
        {
            const double onset = s.start + 0.25 * i;
            s.picks.push_back(onset);
            for (int k = 0; k < 3; ++k)
                plucks.push_back(
                    {onset + 0.006 * k, midiHz(chord[k]), 0.30, tone * 0.35, 0.990, onset, 0.060});
        }
        track.sections.push_back(s);
    }
    rest(15.3, 16.8);

    const auto total = static_cast<size_t>(std::lround(track.sections.back().end * rate));
    std::vector<double> strings(total, 0.0);
    for (const auto& p : plucks)
        render(p, rate, random, strings);

    // The pickup's noise: hum (50 Hz mains and its harmonics, the odd ones
    // stronger, as a coil in a transformer's field picks them up) and hiss.
    const auto noise = noiseOf(pickup);
    std::vector<double> hum(total, 0.0), hiss(total, 0.0);
    const double harmonics[] = {1.0, 0.45, 0.8, 0.25, 0.5, 0.15, 0.3, 0.1, 0.18, 0.06, 0.1, 0.04};
    for (size_t k = 0; k < sizeof(harmonics) / sizeof(harmonics[0]); ++k)
    {
        const double w = 2.0 * pi * 50.0 * static_cast<double>(k + 1) / rate;
        const double phase = random.uniform(0.0, 2.0 * pi);
        for (size_t n = 0; n < total; ++n)
            hum[n] += harmonics[k] * std::sin(w * static_cast<double>(n) + phase);
    }
    for (auto& v : hiss)
        v = random.gaussian();
    const double humGain = std::pow(10.0, noise.humRmsDb / 20.0) / rms(hum);
    const double hissGain = std::pow(10.0, noise.hissRmsDb / 20.0) / rms(hiss);

    double peak = 0.0;
    for (const double v : strings)
        peak = std::max(peak, std::abs(v));
    const double stringGain = std::pow(10.0, noise.peakDb / 20.0) / peak;
    track.samples.resize(total);
    for (size_t n = 0; n < total; ++n)
        track.samples[n] =
            static_cast<float>(stringGain * strings[n] + humGain * hum[n] + hissGain * hiss[n]);
    return track;
}
} // namespace GuitarDi
