#include "DemoRiff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Karplus-Strong string: a delay line of one period, excited by a filtered
// noise burst, with a two-tap average in the loop as the string's losses.
struct PluckedString
{
    std::vector<float> line;
    size_t pos = 0;
    float loss = 0.996f;

    void pluck(double frequency, double sampleRate, float amplitude, uint32_t& seed, float brightness)
    {
        const auto period = static_cast<size_t>(std::max(2.0, std::round(sampleRate / frequency)));
        line.assign(period, 0.0f);
        float lowpassed = 0.0f;
        for (auto& v : line)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            lowpassed += brightness * (noise - lowpassed); // pick position / plectrum softness
            v = amplitude * lowpassed;
        }
        pos = 0;
    }

    float next()
    {
        if (line.empty())
            return 0.0f;
        const size_t nextPos = (pos + 1) % line.size();
        const float out = line[pos];
        line[pos] = loss * 0.5f * (line[pos] + line[nextPos]);
        pos = nextPos;
        return out;
    }

    void damp() { loss = 0.90f; }
};

struct Note
{
    double beat;    // onset in beats
    int strings[3]; // MIDI note numbers, 0 = unused
    bool palmMuted;
};
} // namespace

std::vector<float> makeDemoRiff(double sampleRate)
{
    // A two-bar rock riff at 120 bpm: palm-muted low E chugs and power chords.
    const Note riff[] = {
        {0.0, {40, 47, 52}, false}, {1.0, {40, 0, 0}, true},    {1.5, {40, 0, 0}, true},
        {2.0, {43, 50, 55}, false}, {3.0, {45, 52, 57}, false}, {3.5, {40, 0, 0}, true},
        {4.0, {40, 47, 52}, false}, {5.0, {40, 0, 0}, true},    {5.5, {40, 0, 0}, true},
        {6.0, {38, 45, 50}, false}, {6.5, {40, 47, 52}, false}, {7.0, {40, 47, 52}, false},
    };
    const double secondsPerBeat = 0.5;
    const double lengthSeconds = 9.0 * secondsPerBeat;
    const auto total = static_cast<size_t>(lengthSeconds * sampleRate);

    std::vector<float> out(total, 0.0f);
    PluckedString strings[3];
    uint32_t seed = 0x5eed1234u;
    size_t nextNote = 0;
    const size_t noteCount = sizeof(riff) / sizeof(riff[0]);

    for (size_t n = 0; n < total; ++n)
    {
        const double t = static_cast<double>(n) / sampleRate;
        if (nextNote < noteCount && t >= riff[nextNote].beat * secondsPerBeat)
        {
            const Note& note = riff[nextNote++];
            for (int s = 0; s < 3; ++s)
            {
                if (note.strings[s] == 0)
                {
                    strings[s].damp();
                    continue;
                }
                const double f = 440.0 * std::pow(2.0, (note.strings[s] - 69) / 12.0);
                strings[s].loss = note.palmMuted ? 0.985f : 0.9965f;
                strings[s].pluck(f, sampleRate, note.palmMuted ? 0.25f : 0.35f, seed,
                                 note.palmMuted ? 0.3f : 0.6f);
            }
        }
        float v = 0.0f;
        for (auto& s : strings)
            v += s.next();
        out[n] = 0.5f * v;
    }

    // Let the last chord ring out smoothly: fade the final 300 ms.
    const auto fade = static_cast<size_t>(0.3 * sampleRate);
    for (size_t i = 0; i < fade && i < total; ++i)
        out[total - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    return out;
}
