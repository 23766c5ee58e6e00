/*
 * Builds small WAV files in memory and checks decodeWav against them, with no file on disk.
 * makeWav writes header and samples from a formula, so the accepting test can call the same
 * formula again for the value each decoded sample must have. The refusing test starts from the
 * same builder and spoils one property per case, then looks for a fragment of the error text.
 */
#include "cabinet/WavDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Appends in call order with the low byte first, as WAV stores numbers: u16(0xFFFE) adds FE FF.
struct WavBytes
{
    std::vector<std::uint8_t> b;
    void u16(unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void u32(std::uint32_t v)
    {
        b.insert(b.end(),
                 {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    // Reads exactly four characters, so "fmt " needs its trailing space.
    void tag(const char* t) { b.insert(b.end(), t, t + 4); }
};

// A WAV file of `frames` frames whose sample k of channel c is
// value(k, c), encoded as asked; claimedData overrides the data chunk's size.
std::vector<std::uint8_t> makeWav(int channels, int bits, bool floating, bool extensible, int frames,
                                  double (*value)(int, int), long claimedData = -1)
{
    WavBytes w;
    const int bytes = bits / 8;
    const auto dataSize = static_cast<std::uint32_t>(frames * channels * bytes);
    w.tag("RIFF");
    w.u32(0); // patched below
    w.tag("WAVE");
    w.tag("fmt ");
    // The extensible form adds 24 bytes to the basic 16: the 2-byte size field below and the 22
    // bytes it counts (2 + 4 + 2 + 14).
    w.u32(extensible ? 40 : 16);
    w.u16(extensible ? 0xFFFE : (floating ? 3 : 1));
    w.u16(static_cast<unsigned>(channels));
    w.u32(48000);
    w.u32(static_cast<std::uint32_t>(48000 * channels * bytes));
    w.u16(static_cast<unsigned>(channels * bytes));
    w.u16(static_cast<unsigned>(bits));
    if (extensible)
    {
        w.u16(22);
        w.u16(static_cast<unsigned>(bits));
        w.u32(0);
        w.u16(floating ? 3 : 1); // sub-format GUID: format code, then the fixed tail
        const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        w.b.insert(w.b.end(), tail, tail + 14);
    }
    w.tag("data");
    // Only the size field changes; every frame is still written, so a claim can disagree with the
    // real payload.
    w.u32(claimedData >= 0 ? static_cast<std::uint32_t>(claimedData) : dataSize);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
        {
            const double v = value(k, c);
            if (floating && bits == 64)
            {
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                w.u32(static_cast<std::uint32_t>(u));
                w.u32(static_cast<std::uint32_t>(u >> 32));
            }
            else if (floating)
            {
                const float f = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                w.u32(u);
            }
            else
            {
                // Full scale is 2^(bits-1): at 16 bits 0.5 becomes 16384, written 00 40. A value
                // of 1.0 would give 32768 and wrap to the most negative sample, so value must stay
                // below 1.
                const auto q = static_cast<std::int64_t>(std::lround(v * std::ldexp(1.0, bits - 1)));
                for (int i = 0; i < bytes; ++i)
                    w.b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(q) >> (8 * i)));
            }
        }
    // Counts the bytes really written after the first 8, whatever claimedData says: 100 mono
    // 16-bit frames make 244 bytes and store 236.
    const auto riff = static_cast<std::uint32_t>(w.b.size() - 8);
    std::memcpy(w.b.data() + 4, &riff, 4);
    return w.b;
}

// Channel 1 is channel 0 negated, so swapped channels fail the comparison. The peak of 0.5 keeps
// integer encodings from overflowing.
double ramp(int k, int c)
{
    return (c == 0 ? 1.0 : -1.0) * std::sin(0.1 * (k + 1)) * 0.5;
}

struct Encoding
{
    int bits;
    bool floating;
    bool extensible;
    double tolerance; // one step of the encoding
};
} // namespace

TEST(WavDecoder, everyEncodingDecodesToItsSamples)
{
    const Encoding encodings[] = {{16, false, false, 1.0 / 32768}, {24, false, false, 1.0 / 8388608},
                                  {32, false, false, 1.0e-7},      {32, true, false, 1.0e-7},
                                  {64, true, false, 1.0e-7},       {24, false, true, 1.0 / 8388608},
                                  {32, true, true, 1.0e-7},        {64, true, true, 1.0e-7}};
    for (const auto& e : encodings)
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(std::to_string(e.bits) + (e.floating ? " float" : " int") +
                         (e.extensible ? " extensible " : " ") + std::to_string(channels) + " ch");
            const auto bytes = makeWav(channels, e.bits, e.floating, e.extensible, 100, ramp);
            const auto d = decodeWav(bytes.data(), bytes.size(), 2);
            // Stops here on an error, since the loops below index channels and samples that would
            // not exist.
            ASSERT_TRUE(d.error.empty()) << d.error;
            EXPECT_EQ(d.audio.sampleRate, 48000.0);
            ASSERT_EQ(d.audio.channelCount(), channels);
            ASSERT_EQ(d.audio.length(), 100);
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 100; ++k)
                    ASSERT_NEAR(d.audio.channels[size_t(c)][size_t(k)], ramp(k, c), e.tolerance);
        }
}

TEST(WavDecoder, damagedOrForeignFilesAreRefusedWithTheReason)
{
    const auto good = makeWav(1, 16, false, false, 100, ramp);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"data claims more than the file holds", makeWav(1, 16, false, false, 100, ramp, 1 << 30),
                     "truncated"});
    // The data chunk is present with size 0, unlike the last case, which has no such chunk.
    cases.push_back({"header only", makeWav(1, 16, false, false, 0, ramp), "no samples"});
    // Claims 58 of the 60 bytes present: nine 6-byte frames and 4 bytes over, so the file is not
    // truncated as well.
    cases.push_back({"cut in the middle of a frame", makeWav(2, 24, false, false, 10, ramp, 10 * 6 - 2),
                     "middle of a frame"});
    cases.push_back({"three channels", makeWav(3, 16, false, false, 10, ramp), "3 channels"});
    cases.push_back({"8-bit", makeWav(1, 8, false, false, 10, ramp), "8-bit"});
    cases.push_back({"not RIFF", std::vector<std::uint8_t>(good.begin() + 4, good.end()), "not a WAV"});
    auto noData = good;
    // 36 bytes are the 12-byte RIFF header, the 8-byte chunk header and the 16 format bytes, so
    // the cut falls just before "data".
    noData.resize(36);
    cases.push_back({"no data chunk", noData, "no audio data"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto d = decodeWav(c.bytes.data(), c.bytes.size(), 2);
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << d.error;
        // A refusal must also leave no channels behind, not just set the error.
        EXPECT_EQ(d.audio.channelCount(), 0);
    }
}
