/*
 * Default pass-through stage: copies a block into the channel's own buffer and returns that
 * buffer.
 */
#include "StreamProcessorClass.h"

#include <algorithm>

void StreamProcessorClass::prepare(std::uint64_t channelCount, std::uint64_t size, std::uint64_t)
{
    std::vector<AlignedBuffer<double>> staging(channelCount, AlignedBuffer<double>(size));
    std::vector<double*> pointers(channelCount);
    for (std::uint64_t c = 0; c < channelCount; ++c)
        pointers[c] = staging[c].data();
    // Swapping keeps the buffers' addresses, so the collected pointers stay valid.
    inputs.swap(staging);
    outputs.swap(pointers);
    numChannels = channelCount;
    blockSize = size;
    outputBlockSize = size;
}

double* StreamProcessorClass::process(std::uint64_t channel, const double* input, std::uint64_t count)
{
    double* out = inputs[channel].data();
    const std::uint64_t n = std::min(count, blockSize);
    // A caller may fill inputs[channel] itself and pass it in.
    if (input != out)
        std::copy(input, input + n, out);
    // Clears old samples after a short block.
    std::fill(out + n, out + blockSize, 0.0);
    return out;
}
