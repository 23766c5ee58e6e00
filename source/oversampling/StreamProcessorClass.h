#pragma once

#include "AlignedBuffer.h"

#include <cstdint>
#include <vector>

// A block processor over a fixed number of channels. Without an override it is
// the identity: prepare allocates one staging buffer per channel and points
// outputs at them; process copies min(count, blockSize) samples into the
// channel's staging buffer, zero-fills the rest and returns it.
class StreamProcessorClass
{
public:
    StreamProcessorClass() = default;
    StreamProcessorClass(StreamProcessorClass&&) noexcept = default;
    StreamProcessorClass& operator=(StreamProcessorClass&&) noexcept = default;
    StreamProcessorClass(const StreamProcessorClass&) = delete;
    StreamProcessorClass& operator=(const StreamProcessorClass&) = delete;
    virtual ~StreamProcessorClass() = default;

    // outputBlockSize 0 means blockSize.
    virtual void prepare(std::uint64_t numChannels, std::uint64_t blockSize,
                         std::uint64_t outputBlockSize = 0);

    // Returns the channel's output (at most outputBlockSize samples; how many
    // is the processor's to say), valid until the next process of that channel
    // or the next prepare.
    virtual double* process(std::uint64_t channel, const double* input, std::uint64_t count);

    std::vector<AlignedBuffer<double>> inputs; // staging, blockSize doubles per channel, 64-byte aligned
    std::uint64_t numChannels = 0;
    std::uint64_t blockSize = 0;
    std::uint64_t outputBlockSize = 0;
    std::vector<double*> outputs;
    std::uint64_t inputRate = 0;  // Hz, recorded by the owner
    std::uint64_t outputRate = 0; // Hz, recorded by the owner
};
