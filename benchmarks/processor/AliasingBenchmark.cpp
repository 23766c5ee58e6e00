// What the distortion folds back, beside what it costs: a 2500 Hz sine at
// -12 dBFS through the processor at 48 kHz with the pedal ("TS") and one
// channel at Gain 100, the other knobs at their defaults, the cabinet and the
// gate off, at a live factor, at the power amp's Master (default 30) of the
// tube played ("6L6", or "EL34"). The counter aliasing_dB is the power of
// everything that is not a harmonic of the tone (aliases, plus the far
// smaller noise of the solves) against the whole output's power over one
// second after the first half second. Every harmonic and every alias of a
// whole-hertz tone falls on a bin of the one-second transform, so the two are
// told apart exactly. Each doubling of the factor buys about 8 to 17 dB.

#include "../InharmonicPower.h"
#include "core/VantoriaAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int tone = 2500; // Hz

// range(0): channel 1..4; range(1): factor; range(2): Master (percent);
// range(3): tube, 0 "6L6", 1 "EL34".
void aliasing(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int channel = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(1));
    const auto master = static_cast<float>(state.range(2));
    const bool el34 = state.range(3) != 0;
    double db = 0.0;
    for (auto _ : state)
    {
        VantoriaAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(juce::AudioChannelSet::mono());
        layout.outputBuses.add(juce::AudioChannelSet::mono());
        p.setBusesLayout(layout);
        const auto setPlain = [&](const std::string& id, float v)
        {
            auto* param = p.getValueTreeState().getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(v));
        };
        const std::string name = "CH" + std::to_string(channel);
        for (int c = 1; c <= 4; ++c)
            setPlain("CH" + std::to_string(c), c == channel ? 1.0f : 0.0f);
        setPlain("TS", 1.0f);
        setPlain("SD", 0.0f);
        setPlain("Drive On", 1.0f);
        setPlain("Drive TS Gain", 100.0f);
        setPlain("Preamp " + name + " Gain", 100.0f);
        setPlain("6L6", el34 ? 0.0f : 1.0f);
        setPlain("EL34", el34 ? 1.0f : 0.0f);
        setPlain(el34 ? "Poweramp EL34 Master" : "Poweramp 6L6 Master", master);
        setPlain("Oversampling", static_cast<float>(factor));
        setPlain("Cab On", 0.0f);
        setPlain("Gate On", 0.0f);
        p.setRateAndBufferSizeDetails(hostRate, blockSize);
        p.prepareToPlay(hostRate, blockSize);

        const int length = static_cast<int>(1.5 * hostRate) + p.getLatencySamples();
        std::vector<float> out;
        out.reserve(static_cast<size_t>(length));
        juce::AudioBuffer<float> buffer(1, blockSize);
        juce::MidiBuffer midi;
        for (int at = 0; at < length; at += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(
                    0, i, static_cast<float>(0.25 * std::sin(2.0 * M_PI * tone * (at + i) / hostRate)));
            p.processBlock(buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                out.push_back(buffer.getSample(0, i));
        }
        if (p.oversamplingFactorInUse() != factor)
        {
            state.SkipWithError("the factor asked for is not the one that played");
            return;
        }
        db = inharmonicPowerDb(out, 24000 + p.getLatencySamples(), tone);
    }
    state.counters["aliasing_dB"] = db;
}
// At the default Master, then (where the power amp's rate follows Master, at
// 8x and 16x) across it on both tubes, on either side of where its rate
// changes.
BENCHMARK(aliasing)
    ->ArgNames({"channel", "factor", "master", "el34"})
    ->ArgsProduct({{1, 2, 3, 4}, {4, 8, 16}, {30}, {0}})
    ->ArgsProduct({{1, 2, 3, 4}, {8, 16}, {45, 50, 75, 80, 90, 100}, {0}})
    ->ArgsProduct({{1, 2, 3, 4}, {8, 16}, {30, 60, 65, 70, 90, 100}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
