#pragma once

// Shared helpers for the processor tests: a prepared processor, parameter
// access by identifier, and block processing.

#include "core/VantoriaAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>

inline juce::RangedAudioParameter& parameter(VantoriaAudioProcessor& p, const juce::String& id)
{
    auto* param = p.getValueTreeState().getParameter(id);
    jassert(param != nullptr);
    return *param;
}

// Every parameter in its own units, by identifier.
inline std::map<juce::String, float> plainValues(VantoriaAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}

// Sets a parameter in its own units through the host path (normalised value,
// listeners called synchronously).
inline void setParameter(VantoriaAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto& param = parameter(p, id);
    param.setValueNotifyingHost(param.convertTo0to1(plainValue));
}

// Mono or stereo buses, then prepared as a host does.
inline void prepareAs(VantoriaAudioProcessor& p, int channels, double rate, int block)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p.setBusesLayout(layout);
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
}

struct Setting
{
    const char* id;
    float value; // in the parameter's own units
};

// A processor with these settings made before it is prepared, as a host
// restoring a project does (an oversampling factor is then built at once).
inline std::unique_ptr<VantoriaAudioProcessor>
makePreparedProcessorWith(std::initializer_list<Setting> settings, int channels = 2, double rate = 48000.0,
                          int block = 512);

inline std::unique_ptr<VantoriaAudioProcessor> makePreparedProcessor(int channels = 2, double rate = 48000.0,
                                                                     int block = 512)
{
    return makePreparedProcessorWith({}, channels, rate, block);
}

inline std::unique_ptr<VantoriaAudioProcessor>
makePreparedProcessorWith(std::initializer_list<Setting> settings, int channels, double rate, int block)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    for (const auto& s : settings)
        setParameter(*p, s.id, s.value);
    prepareAs(*p, channels, rate, block);
    return p;
}

inline void fillSine(juce::AudioBuffer<float>& buffer, int channel, double frequency, double rate,
                     float amplitude, int offset = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(channel, i,
                         amplitude * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                                 frequency * (i + offset) / rate)));
}

inline void process(VantoriaAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

// Keeps the framework's message manager alive while the tests run, and shuts
// it down before static destruction begins.
struct JuceEnvironment : ::testing::Environment
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
};

struct JuceRuntime
{
    JuceRuntime() { ::testing::AddGlobalTestEnvironment(new JuceEnvironment); }
};

// Plays silent blocks, pausing between them as a live host would (the
// message loop runs meanwhile), until the oversampling factor asked for runs
// alone (the worker has designed it and the crossfade to it is over) and the
// host has been told its latency. Returns false after five seconds.
inline bool settleOversampling(VantoriaAudioProcessor& p, int channels = 2, int block = 512)
{
    juce::AudioBuffer<float> b(channels, block);
    for (int i = 0; i < 5000; ++i)
    {
        if (p.oversamplingFactorInUse() == p.effectiveOversamplingFactor() && !p.isChangingOversampling() &&
            p.getLatencySamples() == p.latencyInUse())
            return true;
        b.clear();
        process(p, b);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return false;
}
