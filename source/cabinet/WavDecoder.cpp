/*
 * Turns the bytes of a WAV file into one float vector per channel, in three stages. The header is
 * tested first, then a walk over the chunks notes where the format and data lie without copying
 * anything. The format fields are then checked against each other and against the data size, and
 * only after that is memory sized and each sample converted. The conversion loop does no checks of
 * its own, so it relies on all the earlier ones. A failed check returns at once with a message and
 * no channels.
 */
#include "WavDecoder.h"

#include <cmath>
#include <cstring>

namespace
{
std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened before its shift: p[3] would otherwise promote to a signed int, and
    // 0x80 << 24 does not fit in one.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool tagIs(const std::uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

// One sample of the given encoding at p, as a float at unit scale.
float sampleAt(const std::uint8_t* p, int bits, bool floating)
{
    if (floating)
    {
        if (bits == 32)
        {
            float f;
            // The bit pattern is assembled as an integer and then copied, so the file's byte order
            // is decoded explicitly. Float samples are neither scaled nor clamped, so values
            // beyond 1 stay as they are.
            const std::uint32_t u = le32(p);
            std::memcpy(&f, &u, 4);
            return f;
        }
        const std::uint64_t u = static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4))
                                                                          << 32;
        double d;
        std::memcpy(&d, &u, 8);
        return static_cast<float>(d);
    }
    switch (bits)
    {
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24:
    {
        // The three bytes go into the top of the word so that the shift back down by 8 carries the
        // sign: FF FF FF becomes 0xFFFFFF00, then -1.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24) >>
                               8;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        // Reached for 32-bit integers only, since decodeWav refuses other sizes. 0x80000000 gives
        // -1; 0x7FFFFFFF rounds to 1.0f.
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    }
}
} // namespace

bool looksLikeWav(const std::uint8_t* bytes, std::size_t size)
{
    // The size test comes first so that the tags are not read past the end of a short buffer.
    // Bytes 4 to 7, the RIFF size, are not looked at.
    return size >= 12 && tagIs(bytes, "RIFF") && tagIs(bytes + 8, "WAVE");
}

WavDecoding decodeWav(const std::uint8_t* bytes, std::size_t size, int maxChannels)
{
    WavDecoding out;
    const auto fail = [&out](const std::string& why)
    {
        out.error = why;
        out.audio.channels.clear();
        return out;
    };
    if (!looksLikeWav(bytes, size))
        return fail("it is not a WAV file");

    // The RIFF size may be larger than the file (truncated) or smaller
    // (trailing bytes); the chunks are walked within the bytes there are.
    const std::uint8_t* fmt = nullptr;
    std::size_t fmtSize = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // A whole 8-byte chunk header must remain, which also keeps the subtraction for available from
    // wrapping below zero.
    while (pos + 8 <= size)
    {
        const std::uint8_t* chunk = bytes + pos;
        const std::size_t chunkSize = le32(chunk + 4);
        const std::size_t available = size - pos - 8;
        if (tagIs(chunk, "fmt "))
        {
            if (chunkSize > available)
                return fail("its format chunk is cut short");
            fmt = chunk + 8;
            fmtSize = chunkSize;
        }
        else if (tagIs(chunk, "data"))
        {
            if (chunkSize > available)
                return fail("it is truncated: its data chunk claims " + std::to_string(chunkSize) +
                            " bytes but the file holds " + std::to_string(available));
            data = chunk + 8;
            dataSize = chunkSize;
            // The first data chunk ends the walk, so a format chunk has to come before it to be
            // found.
            break;
        }
        // Chunks start on even offsets: a 5-byte chunk advances by 8 + 5 + 1 = 14.
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    if (fmt == nullptr)
        return fail("it has no format chunk");
    if (data == nullptr)
        return fail("it has no audio data chunk");
    if (fmtSize < 16)
        return fail("its format chunk is too short");

    std::uint16_t format = le16(fmt);
    const int channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const int blockAlign = le16(fmt + 12);
    const int bits = le16(fmt + 14);
    if (format == formatExtensible)
    {
        if (fmtSize < 40)
            return fail("its extensible format chunk is too short");
        format = le16(fmt + 24); // the sub-format GUID starts with the plain format code
    }
    const bool floating = format == formatFloat;
    if (format != formatPcm && !floating)
        return fail("its sample encoding (format " + std::to_string(format) + ") is not PCM or float");
    // sampleAt depends on this list, as it treats any float size but 32 as 64 bits.
    if (floating ? (bits != 32 && bits != 64) : (bits != 16 && bits != 24 && bits != 32))
        return fail("it has " + std::to_string(bits) + "-bit " + (floating ? "float" : "integer") +
                    " samples (16, 24, 32-bit integer or 32, 64-bit float are read)");
    if (channels < 1)
        return fail("it has no channels");
    if (channels > maxChannels)
        return fail("it has " + std::to_string(channels) + " channels (at most " +
                    std::to_string(maxChannels) + " are read)");
    if (rate == 0)
        return fail("its sample rate is 0");
    // Also rules out a zero blockAlign, by which the data size is divided below. Three channels of
    // 24 bits need 9.
    if (blockAlign != channels * bits / 8)
        return fail("its frame size does not match its channels and sample size");
    if (dataSize == 0)
        return fail("it holds no samples");
    if (dataSize % static_cast<std::size_t>(blockAlign) != 0)
        return fail("its data ends in the middle of a frame (truncated)");

    const std::size_t frames = dataSize / static_cast<std::size_t>(blockAlign);
    out.audio.sampleRate = static_cast<double>(rate);
    out.bitsPerSample = bits;
    out.floatingPoint = floating;
    out.audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    const std::size_t step = static_cast<std::size_t>(bits / 8);
    // Interleaved frames become separate channels: in 24-bit stereo, frame 2 of channel 1 starts
    // at byte 2 * 6 + 3 = 15.
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.audio.channels[static_cast<std::size_t>(c)][f] =
                sampleAt(data + f * static_cast<std::size_t>(blockAlign) + static_cast<std::size_t>(c) * step,
                         bits, floating);
    return out;
}
