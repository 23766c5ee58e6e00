#pragma once

// Oversampling controller: decides when the two resamplers are redesigned and
// re-prepared, keeps the stage rate and the reported latency in step with
// them, and moves host blocks into the oversampled domain and back.

#include "DesignRefusal.h"
#include "FilterDesignSettings.h"
#include "PolyphaseResampler.h"

// Brings the resamplers in line with factor (1 = no oversampling) at the host
// rate sampleRate (Hz) for blocks of up to blockSize samples.
//
// factor 1: the resamplers are left alone; stageSampleRate = sampleRate and
// latency 0. factor L > 1: unless the upsampler already runs sampleRate -> the
// current stageSampleRate with this L (and force is false), both filters are
// redesigned and prepared, stageSampleRate = sampleRate * L and latencySamples
// = 2 * the downsampler's latency (host samples: the upsampler's delay is taken
// to be the same). A larger block than prepared only re-prepares.
//
// Returns true when stageSampleRate or the factor changed, i.e. every circuit
// must be rebuilt at stageSampleRate. Never throws: a redesign or re-prepare is
// built aside and swapped in only when complete; if an allocation fails, the
// previous oversampled configuration keeps running when it still fits this
// rate and block size, and otherwise the chain falls back to the host rate
// (stageSampleRate = sampleRate, latency 0). The attempt is repeated on the
// next call. A host rate (or spec) that designProblem (DesignRefusal.h)
// refuses runs at the host rate too, and is refused again on every call
// without designing or allocating. Use oversamplingFactorInUse to learn which
// path to run.
bool configureOversampling(const FilterSpec& spec, PolyphaseResampler& upsampler,
                           PolyphaseResampler& downsampler, int factor, double sampleRate, int blockSize,
                           bool force, double& stageSampleRate, int& latencySamples);

// The factor the resamplers actually run at after configureOversampling: L when
// the upsampler is prepared for sampleRate -> stageSampleRate, else 1. Equals
// the requested factor unless an allocation failed.
int oversamplingFactorInUse(const PolyphaseResampler& upsampler, double sampleRate, double stageSampleRate);

// Host float channels of count samples -> the upsampler's double outputs,
// count * L samples each (count is cut to the prepared blockSize; 0 advances
// nothing). The chain between the resamplers must run over exactly count * L
// samples. numChannels 0 means all the upsampler's channels.
double* const* upsampleBlock(PolyphaseResampler& upsampler, const float* const* host, int count,
                             int numChannels);

// Double channels of inCount samples -> outCount host samples per channel
// (float). inCount must be outCount * M, the samples the upsampler returned
// for the same host block: the downsampler's stream advances by exactly
// inCount samples. Host samples beyond what inCount yields are set to zero.
// numChannels 0 means all the downsampler's channels.
void downsampleBlock(PolyphaseResampler& downsampler, const double* const* input, int inCount,
                     float* const* host, int outCount, int numChannels);
