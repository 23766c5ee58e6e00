#pragma once

#include "ImpulseResponse.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a RIFF/WAVE file held in memory: PCM of 16, 24 or 32 bits, IEEE
// float of 32 or 64 bits, plain or WAVE_FORMAT_EXTENSIBLE, any channel count
// and rate. Everything is checked against the bytes there are: a data chunk
// that claims more than the file holds, a format chunk too short for its
// fields or a frame size that does not match are errors, never silence.
struct WavDecoding
{
    ImpulseResponse audio; // samples as floats at unit scale (integer full scale = 1)
    int bitsPerSample = 0;
    bool floatingPoint = false;
    std::string error; // empty on success: what is wrong, in a few words
};

// True when the bytes start like a WAVE file (so the caller can choose a decoder).
bool looksLikeWav(const std::uint8_t* bytes, std::size_t size);

// maxChannels: more channels are refused (the error says how many there are).
WavDecoding decodeWav(const std::uint8_t* bytes, std::size_t size, int maxChannels);
