#include "PresetRender.h"

#include "core/VantoriaAudioProcessor.h"

#include <stdexcept>

PresetRender renderFactoryPreset(int index, const GuitarDi::Track& di, bool withGate)
{
    constexpr int blockSize = 64;
    VantoriaAudioProcessor processor;
    if (const auto error = processor.presetLibrary().loadFactoryPreset(index); error.isNotEmpty())
        throw std::runtime_error(error.toStdString());
    PresetRender render;
    auto* gateOn = processor.getValueTreeState().getParameter("Gate On");
    render.gateOn = gateOn != nullptr && gateOn->getValue() > 0.5f;
    if (!withGate && gateOn != nullptr)
        gateOn->setValueNotifyingHost(0.0f);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    processor.setBusesLayout(layout);
    processor.setNonRealtime(false);
    processor.setRateAndBufferSizeDetails(di.sampleRate, blockSize);
    processor.prepareToPlay(di.sampleRate, blockSize);

    const int latency = processor.getLatencySamples();
    const int length = static_cast<int>(di.samples.size());
    render.output.reserve(di.samples.size());
    juce::AudioBuffer<float> block(1, blockSize);
    juce::MidiBuffer midi;
    bool open = true;
    for (int pos = 0; pos < length + latency; pos += blockSize)
    {
        const int n = std::min(blockSize, length + latency - pos);
        block.setSize(1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            block.setSample(0, i, pos + i < length ? di.samples[static_cast<size_t>(pos + i)] : 0.0f);
        processor.processBlock(block, midi);
        for (int i = std::max(0, latency - pos); i < n; ++i)
            render.output.push_back(block.getSample(0, i));

        // The gate hears the input as it arrives: its state belongs to the
        // input's time, the end of this block.
        const bool nowOpen = !processor.gateClosed();
        const double t = static_cast<double>(pos + n) / di.sampleRate;
        if (pos == 0)
            render.gate.openAtStart = nowOpen;
        else if (nowOpen != open)
            (nowOpen ? render.gate.opens : render.gate.closes).push_back(t);
        open = nowOpen;
    }
    return render;
}
