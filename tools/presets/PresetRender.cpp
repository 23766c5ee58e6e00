/*
 * Plays a DI track through a fresh processor and records the output together with the times at
 * which the gate moved. Both entry points hand one shared routine a loader that returns an error
 * text, so a factory preset and a preset file go through the same steps. Loading comes first, then
 * the gate override, the mono layout and prepareToPlay, and only then the blocks.
 */
#include "PresetRender.h"

#include "core/VantoriaAudioProcessor.h"

#include <functional>
#include <stdexcept>

namespace
{
PresetRender render(const std::function<juce::String(PresetLibrary&)>& load, const GuitarDi::Track& di,
                    bool withGate)
{
    constexpr int blockSize = 64;
    VantoriaAudioProcessor processor;
    if (const auto error = load(processor.presetLibrary()); error.isNotEmpty())
        throw std::runtime_error(error.toStdString());
    PresetRender result;
    // Read before the override below, so gateOn tells what the preset asks for even when withGate
    // is false.
    auto* gateOn = processor.getValueTreeState().getParameter("Gate On");
    result.gateOn = gateOn != nullptr && gateOn->getValue() > 0.5f;
    if (!withGate && gateOn != nullptr)
        gateOn->setValueNotifyingHost(0.0f);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    processor.setBusesLayout(layout);
    processor.setNonRealtime(false);
    processor.setRateAndBufferSizeDetails(di.sampleRate, blockSize);
    processor.prepareToPlay(di.sampleRate, blockSize);

    // Taken after prepareToPlay. The loop feeds this many zeros behind the track to push its tail
    // out, so the output is exactly as long as the track.
    const int latency = processor.getLatencySamples();
    const int length = static_cast<int>(di.samples.size());
    result.output.reserve(di.samples.size());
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
        // Drops the latency across blocks: at 100 samples, the first block gives nothing and the
        // second starts at its sample 36.
        for (int i = std::max(0, latency - pos); i < n; ++i)
            result.output.push_back(block.getSample(0, i));

        // The gate hears the input as it arrives: its state belongs to the
        // input's time, the end of this block.
        const bool nowOpen = !processor.gateClosed();
        const double t = static_cast<double>(pos + n) / di.sampleRate;
        // The first block only sets the starting state; later ones log a time when the state
        // differs from the block before.
        if (pos == 0)
            result.gate.openAtStart = nowOpen;
        else if (nowOpen != open)
            (nowOpen ? result.gate.opens : result.gate.closes).push_back(t);
        open = nowOpen;
    }
    return result;
}
} // namespace

PresetRender renderFactoryPreset(int index, const GuitarDi::Track& di, bool withGate)
{
    return render([index](PresetLibrary& library) { return library.loadFactoryPreset(index); }, di, withGate);
}

PresetRender renderPresetFile(const juce::File& file, const GuitarDi::Track& di, bool withGate)
{
    return render([&file](PresetLibrary& library) { return library.loadPresetFile(file); }, di, withGate);
}
