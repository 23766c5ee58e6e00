// Golden renders: every factory preset and a few hard settings (each
// oversampling factor, stereo "Auto", a user's cabinet response) play a
// seeded DI signal, and the output must equal the committed render bit for
// bit. A change that alters the sound on purpose rewrites them with
// tools/update-goldens.sh (TARNWICK_GOLDEN=1), in the same commit.
//
// Each file is the output as raw little-endian 32-bit floats, channels
// interleaved: tests/golden/<case>.f32. The convolver's and the resampler's
// fastest kernels round differently from their baseline forms (a fused
// multiply-add rounds once), so tests/golden/kernels.txt names the kernels
// the renders were made with; a machine that runs others skips the
// comparison and says why.

#include "PresetSourceFiles.h"
#include "ProcessorTestSupport.h"

#include "cabinet/ConvolverKernels.h"
#include "models/KernelSet.h"
#include "oversampling/DirectHead.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
JuceRuntime runtime;

constexpr double rate = 48000.0;
constexpr int length = 4800; // 0.1 s: past every circuit's first charge, short enough to run in seconds
constexpr int block = 512;

// A seeded stream of uniform values in [-1, 1): a 32-bit LCG, the same on
// every platform and standard library.
struct Lcg
{
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// A DI as a guitar gives it: a plucked 110 Hz note (-9 dBFS peak) with a
// second note entering, hum at 50 Hz and its harmonics near -60 dBFS RMS and
// white noise below it. seed varies the noise (and the right channel).
std::vector<float> diSignal(std::uint32_t seed)
{
    constexpr double pi = 3.14159265358979323846;
    Lcg noise{seed};
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        double note = 0.0;
        for (int h = 1; h <= 6; ++h)
            note += std::sin(2.0 * pi * 110.0 * h * t) / (h * h);
        if (t > 0.05)
            for (int h = 1; h <= 4; ++h)
                note += 0.6 * std::exp(-8.0 * (t - 0.05)) * std::sin(2.0 * pi * 164.8 * h * (t - 0.05)) / h;
        const double hum = 0.0009 * std::sin(2.0 * pi * 50.0 * t) + 0.0006 * std::sin(2.0 * pi * 150.0 * t);
        x[static_cast<size_t>(i)] =
            static_cast<float>(0.25 * std::exp(-3.0 * t) * note + hum + 0.0003 * noise.next());
    }
    return x;
}

// A cabinet of our own making for the user's response: seeded noise under a
// 12 ms decay, smoothed by a one-pole low-pass (about 3 kHz), at 44.1 kHz so
// that it is resampled to the host rate.
std::shared_ptr<const ImpulseResponse> madeUpResponse()
{
    auto response = std::make_shared<ImpulseResponse>();
    response->sampleRate = 44100.0;
    Lcg noise{12345u};
    std::vector<float> h(2048);
    double smooth = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        smooth += 0.35 * (noise.next() - smooth);
        h[i] = static_cast<float>(smooth * std::exp(-static_cast<double>(i) / (0.012 * 44100.0)));
    }
    response->channels.push_back(std::move(h));
    return response;
}

struct GoldenCase
{
    std::string name;
    std::string preset; // a factory preset loaded first, or empty
    std::vector<std::pair<std::string, float>> settings;
    int channels = 1;
    bool offline = false;
    bool userResponse = false;
};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (const auto& source : presetSources())
    {
        const auto preset = presetName(source).toStdString();
        cases.push_back({"preset " + preset, preset, {}, 1, false, false});
    }
    // Every section driven hard, at each live factor.
    const std::vector<std::pair<std::string, float>> hot{
        {"Input", 6.0f}, {"Drive TS Gain", 70.0f},       {"CH3", 1.0f},
        {"CH1", 0.0f},   {"Preamp CH3 Gain", 80.0f},     {"EL34", 1.0f},
        {"6L6", 0.0f},   {"Poweramp EL34 Master", 70.0f}};
    for (int factor : {1, 2, 4, 8, 16})
    {
        auto settings = hot;
        settings.emplace_back("Oversampling", static_cast<float>(factor));
        cases.push_back({"hot " + std::to_string(factor) + "x", "", settings, 1, false, false});
    }
    for (int choice : {1, 2, 3})
        cases.push_back({"offline " + std::to_string(16 << choice) + "x",
                         "",
                         {{"Oversampling Offline", static_cast<float>(choice)},
                          {"SD", 1.0f},
                          {"TS", 0.0f},
                          {"Drive SD Gain", 60.0f},
                          {"Output", 18.0f}},
                         1,
                         true,
                         false});
    cases.push_back({"stereo auto CH4 4x",
                     "",
                     {{"Processing Mode", 2.0f},
                      {"CH4", 1.0f},
                      {"CH1", 0.0f},
                      {"Preamp CH4 Gain", 65.0f},
                      {"Oversampling", 4.0f},
                      {"Gate On", 1.0f}},
                     2,
                     false,
                     false});
    cases.push_back({"user response CH2",
                     "",
                     {{"CH2", 1.0f},
                      {"CH1", 0.0f},
                      {"Preamp CH2 Gain", 70.0f},
                      {"Output", 18.0f},
                      {"Cab High Cut", 8000.0f},
                      {"Cab Low Cut", 100.0f}},
                     1,
                     false,
                     true});
    return cases;
}

std::string fileStem(const std::string& name)
{
    std::string stem;
    for (char c : name)
        stem += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return stem;
}

std::string goldenPath(const std::string& name)
{
    return std::string(TARNWICK_GOLDEN_DIR) + "/" + fileStem(name) + ".f32";
}

// The output, channels interleaved.
std::vector<float> renderCase(const GoldenCase& c)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    if (!c.preset.empty())
    {
        auto& library = p->presetLibrary();
        const int index = library.findFactoryPreset(c.preset);
        EXPECT_GE(index, 0);
        EXPECT_TRUE(library.loadFactoryPreset(index).isEmpty());
    }
    if (c.userResponse)
        p->setUserResponse(madeUpResponse(), "made-up.wav");
    for (const auto& [id, value] : c.settings)
        setParameter(*p, id, value);
    if (c.userResponse)
        setParameter(*p, "Cab", static_cast<float>(ParameterNames::shared().userCabChoice()));
    if (c.offline)
        p->setNonRealtime(true);
    prepareAs(*p, c.channels, rate, block);

    std::vector<std::vector<float>> io{diSignal(1u)};
    if (c.channels == 2)
        io.push_back(diSignal(2u));
    for (int pos = 0; pos < length; pos += block)
    {
        const int n = std::min(block, length - pos);
        float* channels[2] = {io[0].data() + pos, c.channels == 2 ? io[1].data() + pos : nullptr};
        juce::AudioBuffer<float> b(channels, c.channels, n);
        process(*p, b);
    }
    std::vector<float> out;
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < c.channels; ++ch)
            out.push_back(io[static_cast<size_t>(ch)][static_cast<size_t>(i)]);
    return out;
}

// Raw little-endian floats (the byte order of every machine this builds on).
bool writeFloats(const std::string& path, const std::vector<float>& data)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
    return static_cast<bool>(file);
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return {};
    const auto bytes = static_cast<size_t>(file.tellg());
    std::vector<float> data(bytes / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * 4));
    return data;
}

// The kernels this process runs, as one line.
std::string kernelTag()
{
    return std::string("convolver ") + convolverKernelName() + ", resampler heads " +
           (wideHeadKernelsSupported() ? "wide" : "baseline") + ", stages " +
           (activeKernelSet() == KernelSet::fused ? "fused" : "baseline");
}

std::string kernelTagPath()
{
    return std::string(TARNWICK_GOLDEN_DIR) + "/kernels.txt";
}

std::string readLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool rewriting()
{
    const char* flag = std::getenv("TARNWICK_GOLDEN");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

class GoldenRender : public ::testing::TestWithParam<GoldenCase>
{
};
} // namespace

TEST_P(GoldenRender, playsTheCommittedOutputBitForBit)
{
    const GoldenCase& c = GetParam();
    const auto out = renderCase(c);
    const std::string path = goldenPath(c.name);
    if (rewriting())
    {
        ASSERT_TRUE(writeFloats(path, out)) << path;
        std::ofstream(kernelTagPath(), std::ios::trunc) << kernelTag() << "\n";
        std::printf("[ golden   ] wrote %s\n", path.c_str());
        return;
    }
    if (const std::string made = readLine(kernelTagPath()); made != kernelTag())
        GTEST_SKIP() << "the goldens were made with " << made << "; this machine runs " << kernelTag();
    const auto expected = readFloats(path);
    ASSERT_EQ(expected.size(), out.size()) << path << " missing or of another length";

    double peak = 0.0, largest = 0.0;
    size_t differing = 0, first = out.size();
    for (size_t i = 0; i < out.size(); ++i)
    {
        peak = std::max(peak, std::abs(static_cast<double>(expected[i])));
        if (std::memcmp(&out[i], &expected[i], sizeof(float)) != 0)
        {
            ++differing;
            first = std::min(first, i);
            largest = std::max(largest, std::abs(static_cast<double>(out[i]) - expected[i]));
        }
    }
    // A render that plays nothing would pin nothing.
    EXPECT_GT(peak, 0.01);
    EXPECT_EQ(differing, 0u) << differing << " of " << out.size() << " samples differ, first at " << first
                             << " (frame " << first / static_cast<size_t>(c.channels) << "), largest by "
                             << largest << " of a peak of " << peak;
}

INSTANTIATE_TEST_SUITE_P(Sound, GoldenRender, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return fileStem(info.param.name); });
