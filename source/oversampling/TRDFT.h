#pragma once

#include "FftwRealFft.h"
#include "RadixTwoRealFft.h"
#include "TDFT.h"

#include <cstdint>

enum class FftEngine
{
    radixTwo, // Tarnwick's own engine
    fftw      // FFTW3, heuristic plans
};

// The engine the resamplers and the filter design use: the faster of the two
// at the transform sizes in use (see benchmarks/FftBenchmark.cpp).
constexpr FftEngine defaultFftEngine = FftEngine::fftw;

// Real-input DFT of power-of-two size n, in place on data.
//
// Forward (direction 1) replaces n real samples by the packed half spectrum
//   data[0] = R[0], data[1] = R[n/2], data[2k] = R[k], data[2k+1] = I[k] (0 < k < n/2)
// with R[k] = sum_j x[j] cos(2 pi j k / n) and I[k] = sum_j x[j] sin(2 pi j k / n):
// the positive-exponent convention, bin k = R[k] + i I[k]. Unscaled.
// Inverse (direction -1) is its exact inverse (the unscaled inverse times 2/n).
// The product of two packed spectra (packedMultiply) therefore transforms back
// to the circular convolution of the two sequences.
class TRDFT : public TDFT<double, double>
{
public:
    explicit TRDFT(FftEngine engine = defaultFftEngine) : engine(engine) {}
    TRDFT(TRDFT&&) noexcept = default;
    TRDFT& operator=(TRDFT&&) noexcept = default;

    void transform(int direction) override;

    FftEngine engineInUse() const { return engine; }

protected:
    void resizeEngine(std::uint32_t n) override;

private:
    FftEngine engine;
    RadixTwoRealFft radixTwo;
    FftwRealFft fftw;
};
