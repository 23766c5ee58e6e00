// The adapter's part in transitions: parameters moved from another thread
// while blocks run reach the engine and glide, and a render's start and end
// (the host's offline flag) take effect at their first block. The
// transitions themselves (handovers, paths, modes, bypass, mute, cabinet)
// are the engine's, tested without the framework in tests/engine.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int block = 64;

int samplesOf(double seconds)
{
    return static_cast<int>(seconds * rate);
}

float steepestMove(const std::vector<float>& y, int from, int to)
{
    float m = 0.0f;
    for (int i = std::max(from, 1); i < to; ++i)
        m = std::max(m, std::abs(y[static_cast<size_t>(i)] - y[static_cast<size_t>(i - 1)]));
    return m;
}
} // namespace

// Automation of every gain and level from another thread while the audio
// runs: whatever the timing, the output glides, never jumps.
TEST(Transition, gainsAutomatedFromAnotherThreadGlide)
{
    auto p = makePreparedProcessorWith({{"Output", 24}}, 1, rate, block);
    const char* ids[] = {"Input", "Output", "Drive TS Level", "Preamp CH1 Level", "Poweramp 6L6 Level"};
    const float low[] = {-6.0f, 18.0f, 40.0f, 40.0f, 40.0f};
    const float high[] = {6.0f, 30.0f, 60.0f, 60.0f, 60.0f};

    // The steepest a steady note moves at the loudest corner of the range.
    auto loudest = makePreparedProcessorWith({{"Input", 6},
                                              {"Output", 30},
                                              {"Drive TS Level", 60},
                                              {"Preamp CH1 Level", 60},
                                              {"Poweramp 6L6 Level", 60}},
                                             1, rate, block);
    std::vector<float> steady;
    juce::AudioBuffer<float> buffer(1, block);
    for (int pos = 0; pos < samplesOf(1.0); pos += block)
    {
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*loudest, buffer);
        if (pos >= samplesOf(0.5))
            steady.insert(steady.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    const float steadyMove = steepestMove(steady, 0, static_cast<int>(steady.size()));

    std::atomic<bool> running{true};
    std::thread automation(
        [&]
        {
            std::mt19937 random(3);
            for (int k = 0; running; ++k)
            {
                const int i = k % 5;
                std::uniform_real_distribution<float> value(low[i], high[i]);
                setParameter(*p, ids[i], value(random));
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    std::vector<float> y;
    for (int pos = 0; pos < samplesOf(1.5); pos += block)
    {
        fillSine(buffer, 0, 220.0, rate, 0.3f, pos);
        process(*p, buffer);
        if (pos >= samplesOf(0.3))
            y.insert(y.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running = false;
    automation.join();
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(steepestMove(y, 0, static_cast<int>(y.size())), 1.5f * steadyMove);
}

// A render that starts while a live factor change is under way plays at the
// render's factor from its first block; back at realtime without a new
// prepare, the render's factor is gone from the first live block.
TEST(PathCrossfade, renderStartAndReturnTakeEffectAtTheirFirstBlock)
{
    auto p = makePreparedProcessorWith({{"Oversampling Offline", 1.0f}}, 2, rate, 256); // 32x offline
    setParameter(*p, "Oversampling", 4.0f);
    juce::AudioBuffer<float> b(2, 256);
    // The live factor is designed on the worker: wait for it (up to 10 s on a
    // loaded machine; it takes milliseconds alone).
    for (int k = 0; k < 10000 && !p->isChangingOversampling(); ++k)
    {
        b.clear();
        process(*p, b);
        juce::Thread::sleep(1);
    }
    ASSERT_TRUE(p->isChangingOversampling()) << "the live change is under way";

    p->setNonRealtime(true);
    fillSine(b, 0, 220.0, rate, 0.3f);
    process(*p, b);
    EXPECT_EQ(p->oversamplingFactorInUse(), 32);
    EXPECT_FALSE(p->isChangingOversampling());
    const int renderLatency = p->latencyInUse();
    EXPECT_GT(renderLatency, 0);

    p->setNonRealtime(false);
    process(*p, b);
    EXPECT_LE(p->oversamplingFactorInUse(), VantoriaAudioProcessor::maximumLiveFactor);
    ASSERT_TRUE(settleOversampling(*p));
    EXPECT_EQ(p->oversamplingFactorInUse(), 4);
    EXPECT_EQ(p->getLatencySamples(), p->latencyInUse());
}

// The Level of the pedal, changed on a host thread right after another knob
// of the pedal (whose change makes the audio thread read the pedal's knobs)
// while blocks run: each time, the value set is the one that plays. A race
// test: it catches a stale write-back only when the threads interleave so.
// Knobs moved from another thread while blocks run: every change reaches the
// engine, the last one stays (nothing written back by the audio thread can
// undo it).
TEST(KnobRace, aLevelChangedWhileBlocksRunIsNeverLost)
{
    auto p = makePreparedProcessor(1, rate, 16);
    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> b(1, 16);
            while (running.load())
            {
                b.clear();
                process(*p, b);
            }
        });
    float level = 0.0f;
    for (int trial = 0; trial < 400; ++trial)
    {
        level = static_cast<float>((trial * 37) % 99 + 1);
        setParameter(*p, "Drive TS Gain", static_cast<float>(trial % 100));
        setParameter(*p, "Drive TS Level", level);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    running.store(false);
    audio.join();
    juce::AudioBuffer<float> b(1, 64);
    b.clear();
    process(*p, b);
    const auto& f = p->channelChain(0).driveFades;
    EXPECT_EQ(f.level[static_cast<size_t>(f.playing)].target, knobToUnit(static_cast<uint8_t>(level)));
}
