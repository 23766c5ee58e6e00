#pragma once

// Test notes for the tuner: a pure sine, and a plucked string (ten partials
// at 1/k, sharp upper partials f_k = k f1 sqrt((1 + B k^2) / (1 + B)) with
// B = 1e-4, amplitude decaying as exp(-t / 1.5 s), random phases), alone,
// with white noise 30 dB under the note's starting rms (the noise runs from
// the start of the signal, before the attack too), or with a second partial
// twice the fundamental's amplitude. f1, the first partial, is the note's frequency by
// construction: it is what a tuner must read. Partials at or above 0.45 of
// the sample rate are left out, as an interface's anti-alias filter would.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tunersignals
{
constexpr double pi = 3.14159265358979323846;

enum class Kind
{
    sine,
    plucked,
    pluckedNoisy,
    strongSecond
};

inline const char* kindName(Kind k)
{
    switch (k)
    {
    case Kind::sine:
        return "sine";
    case Kind::plucked:
        return "plucked";
    case Kind::pluckedNoisy:
        return "pluckedNoisy";
    case Kind::strongSecond:
        return "strongSecond";
    }
    return "?";
}

constexpr double inharmonicity = 1.0e-4;
constexpr double decayTimeConstant = 1.5; // s
constexpr double noiseBelowNoteDb = 30.0;
constexpr double peakLevel = 0.3;

// silence (or noise alone) for attackAt seconds, then the note, seconds long in all.
inline std::vector<float> makeNote(Kind kind, double f1, double rate, double seconds, double attackAt,
                                   std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * pi);
    const int total = static_cast<int>(seconds * rate);
    const int start = static_cast<int>(attackAt * rate);
    std::vector<double> y(static_cast<std::size_t>(total), 0.0);

    std::vector<double> freqs, amps, phases;
    if (kind == Kind::sine)
    {
        freqs = {f1};
        amps = {1.0};
        phases = {phase(random)};
    }
    else
    {
        for (int k = 1; k <= 10; ++k)
        {
            const double fk = k * f1 * std::sqrt((1.0 + inharmonicity * k * k) / (1.0 + inharmonicity));
            if (fk >= 0.45 * rate)
                break;
            freqs.push_back(fk);
            amps.push_back(kind == Kind::strongSecond && k == 2 ? 2.0 : 1.0 / k);
            phases.push_back(phase(random));
        }
    }
    double sum = 0.0, power = 0.0;
    for (double a : amps)
    {
        sum += a;
        power += 0.5 * a * a;
    }
    const double scale = peakLevel / sum;
    const double decay = kind == Kind::sine ? 0.0 : 1.0 / decayTimeConstant;
    for (std::size_t k = 0; k < freqs.size(); ++k)
    {
        const double w = 2.0 * pi * freqs[k] / rate;
        for (int i = start; i < total; ++i)
        {
            const double t = (i - start) / rate;
            y[static_cast<std::size_t>(i)] +=
                scale * amps[k] * std::exp(-decay * t) * std::sin(w * (i - start) + phases[k]);
        }
    }
    if (kind == Kind::pluckedNoisy)
    {
        std::normal_distribution<double> gauss(0.0, scale * std::sqrt(power) *
                                                        std::pow(10.0, -noiseBelowNoteDb / 20.0));
        for (double& v : y)
            v += gauss(random);
    }
    return std::vector<float>(y.begin(), y.end());
}

// White noise, or pink (-3 dB an octave, Kellet's three-pole filter), at an
// rms level in dBFS.
inline std::vector<float> makeNoise(bool pink, double levelDb, double rate, double seconds,
                                    std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const int total = static_cast<int>(seconds * rate);
    std::vector<double> y(static_cast<std::size_t>(total));
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (double& v : y)
    {
        const double w = gauss(random);
        if (!pink)
        {
            v = w;
            continue;
        }
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
    }
    double power = 0.0;
    for (double v : y)
        power += v * v;
    const double gain = std::pow(10.0, levelDb / 20.0) / std::sqrt(power / total);
    std::vector<float> out(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        out[i] = static_cast<float>(gain * y[i]);
    return out;
}
} // namespace tunersignals
