#pragma once

// Oversampling controller: chooses when the resamplers are redesigned and
// re-prepared, and moves host blocks into the oversampled domain and back.
// PLACEHOLDER: runs every factor at the host rate until the resampler lands.

#include <cstddef>
#include <vector>

struct FilterSpec
{
    double transitionWidth = 2000.0;
    double stopbandAttenuation = -125.0;
    double passbandRipple = -1000.0;
    bool minimumPhase = true;
    int blockAlignment = 8;
};

class PolyphaseResampler
{
public:
    int numChannels = 0;
    int blockSize = 0;
    int outputBlockSize = 0;
    std::vector<std::vector<double>> outputs;
    std::vector<double*> outputPointers;

    void prepare(int channels, int size)
    {
        numChannels = channels;
        blockSize = size;
        outputBlockSize = size;
        outputs.assign(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(size)));
        outputPointers.clear();
        for (auto& o : outputs)
            outputPointers.push_back(o.data());
    }
};

// Returns true when the stage rate or the factor changed (the caller then rebuilds
// every circuit); stageSampleRate and latencySamples are updated in place.
bool configureOversampling(const FilterSpec& spec, PolyphaseResampler& upsampler, PolyphaseResampler& downsampler,
                           int factor, double sampleRate, int blockSize, bool force, double& stageSampleRate,
                           int& latencySamples);

// Host float channels -> the upsampler's double output blocks (numChannels 0 = all).
double* const* upsampleBlock(PolyphaseResampler& upsampler, const float* const* host, int count, int numChannels);

// Double blocks -> host float channels (first outCount samples).
void downsampleBlock(PolyphaseResampler& downsampler, const double* const* input, int inCount, float* const* host,
                     int outCount, int numChannels);
