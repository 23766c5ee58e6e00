#include "ProcessorTestSupport.h"

#include "cabinet/ResponseShaping.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

// The cabinet and the gate inside the processor: what a new instance and an
// old project play, user responses from files and from the state, exactness
// under any block cuts, the gate's action, and click-free switching.

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;

// A guitar-like test signal: plucked decaying notes with a little noise.
std::vector<float> pluckedInput(int samples, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::vector<float> x(static_cast<size_t>(samples));
    const double notes[] = {82.4, 110.0, 146.8, 196.0};
    for (int i = 0; i < samples; ++i)
    {
        const int note = (i / 12000) % 4;
        const double t = (i % 12000) / rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2.0 * juce::MathConstants<double>::pi * notes[note] * h * t) / h;
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::exp(-4.0 * t) * v) + noise(rng);
    }
    return x;
}

// Runs mono input through the processor in blocks of the given sizes
// (repeated; 0 is a zero-length block) and returns the output.
std::vector<float> run(VantoriaAudioProcessor& p, const std::vector<float>& input,
                       const std::vector<int>& blocks)
{
    std::vector<float> out(input.size());
    juce::AudioBuffer<float> buffer(1, 512);
    size_t pos = 0;
    for (size_t b = 0; pos < input.size(); ++b)
    {
        const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(input.size() - pos));
        buffer.setSize(1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, input[pos + static_cast<size_t>(i)]);
        process(p, buffer);
        for (int i = 0; i < n; ++i)
            out[pos + static_cast<size_t>(i)] = buffer.getSample(0, i);
        pos += static_cast<size_t>(n);
    }
    return out;
}

std::vector<int> randomBlocks(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(0, 512);
    std::vector<int> blocks(4000);
    for (auto& b : blocks)
        b = size(rng);
    return blocks;
}

// Writes `channels` x `length` samples of a decaying resonance with `format`.
juce::File writeResponse(const juce::File& file, juce::AudioFormat& format, int channels, double fileRate,
                         int bits, int length = 2400, float scale = 0.7f, float decaySeconds = 0.004f)
{
    juce::AudioBuffer<float> ir(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample(
                c, i,
                scale * std::exp(-static_cast<float>(i) / (decaySeconds * static_cast<float>(fileRate))) *
                    std::cos(0.05f * static_cast<float>(i) * (1.0f + 0.3f * static_cast<float>(c))));
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::FileOutputStream(file), fileRate, static_cast<unsigned>(channels), bits, {}, 0));
    EXPECT_NE(writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer(ir, 0, length);
    return file;
}

std::unique_ptr<VantoriaAudioProcessor> ampOnly()
{
    return makePreparedProcessorWith({{"Cab On", 0.0f}, {"Gate On", 0.0f}, {"Poweramp 6L6 Master", 60.0f}}, 1,
                                     rate, 512);
}

double peakOf(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        p = std::max(p, std::abs(static_cast<double>(v[i])));
    return p;
}
} // namespace

TEST(CabinetProcessor, newInstancePlaysTheFirstCabinetWithTheGateOff)
{
    auto p = makePreparedProcessor(1, rate, 512);
    EXPECT_EQ(p->getValueTreeState().getRawParameterValue("Cab On")->load(), 1.0f);
    EXPECT_EQ(p->getValueTreeState().getRawParameterValue("Gate On")->load(), 0.0f);
    ASSERT_NE(p->cabinetSection().playingDesign(), nullptr);
    EXPECT_EQ(p->cabinetSection().playingDesign()->builtFor.source, 0);
    EXPECT_TRUE(p->cabinetSection().isOn());

    // Parameters: the amp's 54 first, unchanged, then the twelve added ones.
    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), 66);
    const char* added[] = {"Cab On",         "Cab",          "Cab Low Cut",   "Cab High Cut", "Gate On",
                           "Gate Threshold", "Gate Release", "Mic Placement", "Mic Position", "Mic Distance",
                           "Mic Angle",      "Mic"};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(params[54 + i])->getParameterID(), added[i]);
}

// A project saved before the cabinet and the gate existed has none of their
// parameters: it plays with both off, the amp's output as it was.
TEST(CabinetProcessor, aStateSavedWithoutTheAddedParametersPlaysWithCabinetAndGateOff)
{
    juce::MemoryBlock old;
    {
        VantoriaAudioProcessor source;
        setParameter(source, "Preamp CH1 Gain", 80.0f);
        source.getStateInformation(old);
        auto xml = juce::AudioProcessor::getXmlFromBinary(old.getData(), static_cast<int>(old.getSize()));
        ASSERT_NE(xml, nullptr);
        for (const auto& id : ParameterNames::shared().addedIds())
            xml->removeChildElement(xml->getChildByAttribute("id", id), true);
        ASSERT_EQ(xml->getNumChildElements(), 54);
        old.reset();
        juce::AudioProcessor::copyXmlToBinary(*xml, old);
    }
    auto restored = makePreparedProcessor(1, rate, 512);
    restored->setStateInformation(old.getData(), static_cast<int>(old.getSize()));
    prepareAs(*restored, 1, rate, 512); // as a host reopening the project
    const auto v = plainValues(*restored);
    EXPECT_EQ(v.at("Cab On"), 0.0f);
    EXPECT_EQ(v.at("Gate On"), 0.0f);
    EXPECT_EQ(v.at("Cab"), 0.0f);
    EXPECT_EQ(v.at("Cab Low Cut"), 20.0f);
    EXPECT_EQ(v.at("Preamp CH1 Gain"), 80.0f);

    // Sample for sample the amp alone.
    auto amp = makePreparedProcessorWith({{"Cab On", 0.0f}, {"Preamp CH1 Gain", 80.0f}}, 1, rate, 512);
    const auto input = pluckedInput(24000);
    EXPECT_EQ(run(*restored, input, {512}), run(*amp, input, {512}));
}

// A user response is applied exactly: the amp's output convolved with the
// response as prepared for the host rate, whatever the block cuts.
TEST(CabinetProcessor, userResponseIsAppliedExactlyWhateverTheBlockCuts)
{
    juce::TemporaryFile temp(".wav");
    juce::WavAudioFormat wav;
    const auto file = writeResponse(temp.getFile(), wav, 1, 44100.0, 24);

    const auto input = pluckedInput(36000);
    auto amp = ampOnly();
    const auto dry = run(*amp, input, {512});

    std::vector<float> reference;
    {
        auto probe = ampOnly();
        ASSERT_EQ(probe->loadCabinetFile(file), "");
        const auto response = prepareCabinetResponse(*probe->userResponse(), rate, 20.0, 20000.0);
        const auto& h = response.channels[0];
        reference.assign(dry.size(), 0.0f);
        for (size_t t = 0; t < dry.size(); ++t)
        {
            double acc = 0.0;
            for (size_t k = 0; k < h.size() && k <= t; ++k)
                acc += static_cast<double>(h[k]) * dry[t - k];
            reference[t] = static_cast<float>(acc);
        }
    }
    const double scale = peakOf(reference);
    ASSERT_GT(scale, 1.0e-4);

    const std::vector<std::vector<int>> cuts = {{512}, {1}, {37}, {0, 300, 0, 7}, randomBlocks(7)};
    std::vector<float> first;
    for (const auto& blocks : cuts)
    {
        SCOPED_TRACE(blocks.size());
        auto p = makePreparedProcessorWith(
            {{"Cab On", 0.0f}, {"Gate On", 0.0f}, {"Poweramp 6L6 Master", 60.0f}}, 1, rate, 512);
        ASSERT_EQ(p->loadCabinetFile(file), "");
        setParameter(*p, "Cab On", 1.0f);
        prepareAs(*p, 1, rate, 512); // the response is designed in prepare
        const auto out = run(*p, input, blocks);
        double worst = 0.0;
        for (size_t t = 0; t < out.size(); ++t)
            worst = std::max(worst, std::abs(static_cast<double>(out[t]) - reference[t]));
        // Float convolution of a 2400-tap response: rounding far below -100 dB of the peak.
        EXPECT_LT(worst, 1.0e-5 * scale);
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(out, first); // the same samples, bit for bit
    }
}

TEST(CabinetProcessor, responseFilesOfEveryKindLoadAndBadOnesChangeNothing)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Good
    {
        juce::AudioFormat* format;
        const char* extension;
        int channels;
        double fileRate;
        int bits;
    };
    const Good goods[] = {{&wav, ".wav", 1, 44100.0, 16},   {&wav, ".wav", 2, 96000.0, 24},
                          {&wav, ".wav", 1, 8000.0, 32},    {&aiff, ".aiff", 2, 48000.0, 16},
                          {&aiff, ".aif", 1, 192000.0, 24}, {&flac, ".flac", 2, 44100.0, 24},
                          {&flac, ".flac", 1, 22050.0, 16}};
    auto p = makePreparedProcessor(1, rate, 512);
    for (const auto& g : goods)
    {
        SCOPED_TRACE(juce::String(g.extension) + " " + juce::String(g.channels) + " ch " +
                     juce::String(g.fileRate) + " Hz " + juce::String(g.bits) + " bit");
        juce::TemporaryFile temp(g.extension);
        const auto error =
            p->loadCabinetFile(writeResponse(temp.getFile(), *g.format, g.channels, g.fileRate, g.bits));
        ASSERT_EQ(error, "");
        const auto r = p->userResponse();
        EXPECT_EQ(r->channelCount(), g.channels);
        EXPECT_EQ(r->sampleRate, g.fileRate);
        EXPECT_LE(r->length(), 2400); // the silent tail trimmed
        EXPECT_EQ(p->userResponseName(), temp.getFile().getFileName());
    }
    // A response longer than a second plays its first second.
    {
        juce::TemporaryFile temp(".wav");
        ASSERT_EQ(p->loadCabinetFile(writeResponse(temp.getFile(), wav, 1, 48000.0, 24, 200000, 0.5f, 2.0f)),
                  "");
        EXPECT_EQ(p->userResponse()->length(), 48000);
    }

    struct Bad
    {
        const char* what;
        std::function<juce::File(const juce::File&)> make;
        const char* reason;
    };
    const Bad bads[] = {
        {"missing",
         [](const juce::File& f)
         {
             f.deleteFile();
             return f;
         },
         "does not exist"},
        {"empty",
         [](const juce::File& f)
         {
             std::ofstream(f.getFullPathName().toStdString()).flush();
             return f;
         },
         "empty"},
        {"text",
         [](const juce::File& f)
         {
             f.replaceWithText("hello");
             return f;
         },
         "not a WAV, AIFF or FLAC"},
        {"three channels", [&](const juce::File& f) { return writeResponse(f, wav, 3, 48000.0, 16); },
         "3 channels"},
        {"silent", [&](const juce::File& f) { return writeResponse(f, wav, 1, 48000.0, 16, 100, 0.0f); },
         "silent"},
        {"truncated",
         [&](const juce::File& f)
         {
             writeResponse(f, wav, 1, 48000.0, 16);
             juce::MemoryBlock data;
             f.loadFileAsData(data);
             f.replaceWithData(data.getData(), 1000);
             return f;
         },
         "truncated"},
        {"folder",
         [](const juce::File& f)
         {
             f.deleteFile();
             f.createDirectory();
             return f;
         },
         "folder"},
    };
    setParameter(*p, "Cab", 2.0f);
    const auto revision = p->userResponseRevision();
    const auto name = p->userResponseName();
    for (const auto& b : bads)
    {
        SCOPED_TRACE(b.what);
        juce::TemporaryFile temp(".wav");
        const auto file = b.make(temp.getFile());
        const auto error = p->loadCabinetFile(file);
        EXPECT_TRUE(error.contains(b.reason)) << error;
        EXPECT_EQ(p->userResponseRevision(), revision);
        EXPECT_EQ(p->userResponseName(), name);
        EXPECT_EQ(plainValues(*p).at("Cab"), 2.0f);
        file.deleteRecursively();
    }
}

// The response travels in the state: a project plays the same after the
// file is gone.
TEST(CabinetProcessor, theStateKeepsTheUserResponse)
{
    juce::MemoryBlock state;
    const auto input = pluckedInput(12000);
    std::vector<float> before;
    {
        juce::TemporaryFile temp(".wav");
        juce::WavAudioFormat wav;
        auto p = makePreparedProcessor(1, rate, 512);
        ASSERT_EQ(p->loadCabinetFile(writeResponse(temp.getFile(), wav, 2, 44100.0, 24)), "");
        p->getStateInformation(state);
        prepareAs(*p, 1, rate, 512);
        before = run(*p, input, {512});
    }
    auto restored = makePreparedProcessor(1, rate, 512);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(plainValues(*restored).at("Cab"), 4.0f);
    ASSERT_NE(restored->userResponse(), nullptr);
    EXPECT_EQ(restored->userResponse()->channelCount(), 2);
    prepareAs(*restored, 1, rate, 512);
    EXPECT_EQ(run(*restored, input, {512}), before);

    // A state without a response clears the one loaded.
    juce::MemoryBlock plain;
    makePreparedProcessor(1, rate, 512)->getStateInformation(plain);
    restored->setStateInformation(plain.getData(), static_cast<int>(plain.getSize()));
    EXPECT_EQ(restored->userResponse(), nullptr);
}

// The gate shuts the amp's noise between notes and leaves the notes alone.
TEST(CabinetProcessor, gateShutsBetweenNotesAndKeepsTheNotes)
{
    const double notesEnd = 0.5;
    std::vector<float> input(static_cast<size_t>(1.5 * rate));
    std::mt19937 rng(3);
    std::normal_distribution<float> hiss(0.0f, 1.0e-4f); // -80 dBFS, peaks near -70
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double t = i / rate;
        input[i] =
            hiss(rng) +
            (t < notesEnd
                 ? static_cast<float>(0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t))
                 : 0.0f);
    }
    const std::initializer_list<Setting> loud = {{"Cab On", 0.0f},
                                                 {"Preamp CH1 Gain", 100.0f},
                                                 {"Poweramp 6L6 Master", 80.0f},
                                                 {"Gate Threshold", -50.0f},
                                                 {"Gate Release", 50.0f}};
    auto open = makePreparedProcessorWith(loud, 1, rate, 512);
    auto gated = makePreparedProcessorWith(loud, 1, rate, 512);
    setParameter(*gated, "Gate On", 1.0f);
    prepareAs(*gated, 1, rate, 512);
    const auto ungated = run(*open, input, {512});
    const auto out = run(*gated, input, {512});

    // The note plays untouched once the attack is over (gain exactly 1).
    const auto from = static_cast<size_t>(0.002 * rate), to = static_cast<size_t>(notesEnd * rate);
    for (size_t i = from; i < to; ++i)
        ASSERT_EQ(out[i], ungated[i]) << i;
    // Long after the note the gate is shut: silence, where the amp hisses.
    const auto tail = static_cast<size_t>((notesEnd + 0.5) * rate);
    EXPECT_EQ(peakOf(out, tail), 0.0);
    EXPECT_GT(peakOf(ungated, tail), 1.0e-5);

    // The same samples whatever the block cuts.
    auto cut = makePreparedProcessorWith(loud, 1, rate, 512);
    setParameter(*cut, "Gate On", 1.0f);
    prepareAs(*cut, 1, rate, 512);
    EXPECT_EQ(run(*cut, input, randomBlocks(11)), out);
}

// Responses change while the second side idles (the mono modes), while the
// cabinet fades out, and then every side plays again: each side always plays
// a response that is alive, and the output stays finite. Offline, so every
// design lands at its tick.
TEST(CabinetProcessor, responsesChangeSafelyInEveryModeAndDuringFades)
{
    auto p = makePreparedProcessorWith({{"Poweramp 6L6 Master", 60.0f}}, 2, rate, 256);
    p->setNonRealtime(true);
    auto stereo = std::make_shared<ImpulseResponse>();
    stereo->sampleRate = 44100.0;
    stereo->channels.assign(2, std::vector<float>(3000));
    for (int i = 0; i < 3000; ++i)
    {
        stereo->channels[0][static_cast<size_t>(i)] =
            static_cast<float>(std::exp(-i / 300.0) * std::cos(0.2 * i));
        stereo->channels[1][static_cast<size_t>(i)] =
            static_cast<float>(std::exp(-i / 200.0) * std::cos(0.3 * i));
    }
    juce::AudioBuffer<float> b(2, 256);
    int offset = 0;
    const auto play = [&](int blocks)
    {
        for (int k = 0; k < blocks; ++k)
        {
            fillSine(b, 0, 196.0, rate, 0.2f, offset);
            fillSine(b, 1, 147.0, rate, 0.2f, offset);
            offset += b.getNumSamples();
            process(*p, b);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    ASSERT_TRUE(std::isfinite(b.getSample(c, i)));
        }
    };
    struct Step
    {
        const char* id;
        float value;
        int blocks; // blocks played after it (a crossfade is 30 ms, about 6 blocks)
    };
    const Step steps[] = {
        {"Cab", 1, 2},
        {"Cab", 2, 10},
        {"Cab", 3, 1},
        {"Processing Mode", 2, 10},
        {"Cab", 0, 2},
        {"Processing Mode", 1, 10},
        {"Cab On", 0, 1},
        {"Cab", 2, 1},
        {"Cab Low Cut", 150, 12},
        {"Cab On", 1, 3},
        {"Cab", 4, 10},
        {"Processing Mode", 0, 3},
        {"Cab", 1, 10},
        {"Processing Mode", 2, 10},
    };
    p->setUserResponse(stereo, "wide.wav");
    play(4);
    for (const auto& s : steps)
    {
        SCOPED_TRACE(std::string(s.id) + " " + std::to_string(s.value));
        setParameter(*p, s.id, s.value);
        play(s.blocks);
    }
    EXPECT_EQ(p->cabinetSection().installedWish().source, 1);
    EXPECT_TRUE(p->cabinetSection().isConvolving());
}

// A project reopened while playing takes its cabinet and gate settings at
// once: one saved before they existed plays the amp alone from the first
// block.
TEST(CabinetProcessor, aRestoredStateSwitchesTheCabinetAndGateAtOnce)
{
    juce::MemoryBlock old;
    {
        VantoriaAudioProcessor source;
        source.getStateInformation(old);
        auto xml = juce::AudioProcessor::getXmlFromBinary(old.getData(), static_cast<int>(old.getSize()));
        for (const auto& id : ParameterNames::shared().addedIds())
            xml->removeChildElement(xml->getChildByAttribute("id", id), true);
        old.reset();
        juce::AudioProcessor::copyXmlToBinary(*xml, old);
    }
    auto p = makePreparedProcessorWith({{"Gate On", 1.0f}}, 1, rate, 512);
    juce::AudioBuffer<float> b(1, 512);
    fillSine(b, 0, 110.0, rate, 0.3f);
    process(*p, b);
    ASSERT_TRUE(p->cabinetSection().isConvolving());
    p->setStateInformation(old.getData(), static_cast<int>(old.getSize()));
    fillSine(b, 0, 110.0, rate, 0.3f, 512);
    process(*p, b);
    EXPECT_FALSE(p->cabinetSection().isConvolving());
    EXPECT_FALSE(p->cabinetSection().isOn());
}
