/*
 * Builds VST3 preset files in memory. The component state is the processor's own state with the
 * wrapper's private section appended; build() then puts a 48-byte header before it and a one-entry
 * chunk list after it. Nothing here touches the disk: the caller writes the returned block.
 */
#include "Vst3PresetFile.h"

namespace Vst3PresetFile
{
juce::String classIdText(juce::uint32 w0, juce::uint32 w1, juce::uint32 w2, juce::uint32 w3)
{
    juce::String text;
    // Widening from unsigned adds no sign digits, and padding keeps leading zeros: 0x1234 becomes
    // "00001234".
    for (const auto w : {w0, w1, w2, w3})
        text << juce::String::toHexString(static_cast<juce::int64>(w)).paddedLeft('0', 8).toUpperCase();
    return text;
}

juce::MemoryBlock build(const juce::String& classId, const juce::MemoryBlock& state)
{
    jassert(classId.length() == 32 && classId.containsOnly("0123456789ABCDEFabcdef"));
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = static_cast<juce::int64>(state.getSize());

    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    out.writeInt(1);
    out.write(classId.toRawUTF8(), 32);
    // A 1000-byte state puts the list at offset 1048.
    out.writeInt64(headerSize + stateSize); // the chunk list follows the one chunk
    out.write(state.getData(), state.getSize());

    out.write("List", 4);
    out.writeInt(1);
    out.write("Comp", 4);
    out.writeInt64(headerSize);
    out.writeInt64(stateSize);
    return out.getMemoryBlock();
}

juce::MemoryBlock componentState(juce::AudioProcessor& processor, bool bypassed)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);

    const char* const identifier = "JUCEPrivateData";
    juce::MemoryOutputStream extra;
    extra.writeInt64(0);
    juce::ValueTree privateData(identifier);
    privateData.setProperty("Bypass", juce::var(bypassed), nullptr);
    privateData.writeToStream(extra);
    // The size is taken before this integer is written, and the leading eight zero bytes are
    // subtracted, so it counts the tree alone.
    extra.writeInt64(static_cast<juce::int64>(extra.getDataSize() - sizeof(juce::int64)));
    extra << identifier;
    state.append(extra.getData(), extra.getDataSize());
    return state;
}
} // namespace Vst3PresetFile
