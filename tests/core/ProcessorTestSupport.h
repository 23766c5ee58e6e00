#pragma once

// Shared helpers for the processor tests: a prepared processor, parameter
// access by identifier, and block processing.

#include "core/VantoriaAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

inline juce::RangedAudioParameter& parameter(VantoriaAudioProcessor& p, const juce::String& id)
{
    auto* param = p.getValueTreeState().getParameter(id);
    jassert(param != nullptr);
    return *param;
}

// Sets a parameter in its own units through the host path (normalised value,
// listeners called synchronously).
inline void setParameter(VantoriaAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto& param = parameter(p, id);
    param.setValueNotifyingHost(param.convertTo0to1(plainValue));
}

inline std::unique_ptr<VantoriaAudioProcessor> makePreparedProcessor(int channels = 2, double rate = 48000.0,
                                                                     int block = 512)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p->setBusesLayout(layout);
    p->setRateAndBufferSizeDetails(rate, block);
    p->prepareToPlay(rate, block);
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
